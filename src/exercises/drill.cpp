/*
 * Turns page commands and timer ticks into a listening quiz. Init reads the word list from the
 * page, collects each word's sounds from the base and loads the stored record; from then on
 * Countdown, run down by Tick, leads to Next, which picks and plays a sound. Check judges the
 * answer against the sound in Asked, adds it to Round and Record, saves, and then either sets
 * Countdown for the next word or closes the round. Indexes into Sounds are held in Asked and
 * Round, so whatever refills Sounds must clear both first, as Init does. ShowProgress stands apart
 * from this loop and works from the stored records, with or without an open drill.
 */
#include "exercises/drill.h"

#include "course/command_protocol.h"
#include "exercises/exercise_common.h"
#include "platform/code_page.h"
#include "platform/js_string.h"
#include "platform/page_pane.h"
#include "platform/paths.h"
#include "shell/colors.h"
#include "shell/console_log.h"
#include "shell/phon_var.h"
#include "shell/text_utils.h"
#include "workbench/attempt_history.h"
#include "workbench/sound_base.h"

#include <algorithm>
#include <ctime>
#include <map>

namespace qrv {

namespace {

constexpr const char* kDrillElement = "drill";
constexpr const char* kPictureElement = "DrillProgress";
// Used when the picture element gives no usable width or height of its own.
constexpr int kPictureWidth = 560, kPictureHeight = 200;

void Test(const std::string& text) {
    Console().Log("Test: Drill>>" + text, clWhite);
}

// Page texts cross as string literals in object and array literals.
std::string Strings(const std::vector<std::string>& items) {
    // The comma goes before every item but the first, so an empty list gives "[]".
    std::string text = "[";
    for (size_t i = 0; i < items.size(); ++i) text += (i ? "," : "") + JsStringLiteral(items[i]);
    return text + "]";
}

struct Figure {
    std::string name;
    int right = 0, total = 0;
};

// The name argument is the property the label goes under, so one builder serves both lists: with
// "word" an entry reads {word:"ship",right:3,total:4}.
std::string Figures(const std::vector<Figure>& figures, const char* name) {
    std::string text = "[";
    for (size_t i = 0; i < figures.size(); ++i)
        text += std::string(i ? "," : "") + "{" + name + ":" + JsStringLiteral(figures[i].name) +
                ",right:" + std::to_string(figures[i].right) + ",total:" + std::to_string(figures[i].total) +
                "}";
    return text + "]";
}

// Whole percent rounded to nearest, halves up, in integers: 1 of 8 gives (200 + 8) / 16 = 13, and
// 2 of 3 gives (400 + 3) / 6 = 67. A total of zero gives 0 instead of a division by zero.
int Percent(int right, int total) {
    return total > 0 ? (right * 200 + total) / (total * 2) : 0;
}

std::string AttributeOf(const ElementInfo& element, const std::string& name) {
    auto found = element.attributes.find(name);
    return found == element.attributes.end() ? std::string() : found->second;
}

// Blank entries are dropped, so "ship | | sheep" gives two words. The place in this list is the
// word's number everywhere else, counted from 1 on the page and from 0 here.
std::vector<std::string> Items(const std::string& text) {
    std::vector<std::string> items;
    for (const std::string& item : SplitText(text, "|"))
        if (!Trim(item).empty()) items.push_back(Trim(item));
    return items;
}

}  // namespace

// "rec/Anna" becomes "Anna" and "flite/slt" becomes "flite slt". For display only: tallies and
// comparisons use the full voice, since two voices may look alike once shortened.
std::string VoiceShown(const std::string& voice) {
    if (voice.rfind("rec/", 0) == 0) return voice.substr(4);
    std::string shown = voice;
    const size_t slash = shown.find('/');
    if (slash != std::string::npos) shown[slash] = ' ';
    return shown;
}

TDrill::TDrill(TPhonVar& store, PagePane& browser, ExerciseSounds sounds, ProgressPicture picture)
    : store_(store),
      browser_(browser),
      sounds_(std::move(sounds)),
      picture_(std::move(picture)),
      random_(std::random_device{}()) {}

// The first test turns away commands of other exercises before page_ is touched, so page_ keeps
// naming a page that spoke to the drill. The result tells the caller whether the command was
// taken; one that was taken but had a bad argument still counts as taken.
bool TDrill::HandleCommand(const std::string& address) {
    const std::vector<std::string> pieces = CommandPieces(address);
    const std::string& first = pieces[0];
    std::string argument;
    auto matched = [&](const char* command) { return MatchCommand(first, command, argument); };
    if (!matched("#_initDrill") && !matched("#_drill")) return false;
    page_ = TPhonVar::PageFileFromAddress(first);
    // Longer commands before those they begin with.
    if (matched("#_initDrill")) return Init(), true;
    if (matched("#_drillNext")) return Next(), true;
    if (matched("#_drillReplay")) return Replay(), true;
    if (matched("#_drillAnswer=")) return Check(argument), true;
    if (matched("#_drillRound")) return StartRound(), true;
    if (matched("#_drillProgress=")) return ShowProgress(argument), true;
    if (matched("#_drillProgress")) return ShowProgress(""), true;
    return false;
}

// The argument is pasted in as script source, so callers must already have made literals of any
// text in it. Without a document the call is dropped silently.
void TDrill::Script(const std::string& function, const std::string& argument) {
    if (browser_.HasDocument()) browser_.RunScript(function + "(" + argument + ")");
}

// Everything of the previous drill is cleared before the page is read, so a page without the drill
// element leaves no words, no sounds and no pending countdown behind.
void TDrill::Init() {
    Words.clear();
    Vowels.clear();
    Sounds.clear();
    Round.clear();
    Asked = -1;
    Countdown = 0;
    const std::vector<ElementInfo> elements =
        browser_.HasDocument() ? browser_.ReadElements({kDrillElement}, {"data-words", "data-vowels"})
                               : std::vector<ElementInfo>();
    if (elements.empty() || elements[0].kind == ElementKind::None) {
        Console().Log("Drill: " + page_ + ": the page has no element with the id \"drill\"", clRed);
        return;
    }
    Words = Items(AttributeOf(elements[0], "data-words"));
    Vowels = Items(AttributeOf(elements[0], "data-vowels"));
    const TSBFList* base = store_.SoundBase.get();
    // The index w is stored in each Sound as its word, which is what Check compares with the
    // learner's choice.
    for (size_t w = 0; w < Words.size(); ++w) {
        // The word's sounds lie together in the base, sorted by name.
        const std::string prefix =
            (store_.options.BaseFileUtf8 ? Words[w] : SystemCodePage().FromUtf8(Words[w])) + "_";
        // Find sets index to where the prefix belongs, and the loop reads on from there until a
        // name no longer starts with it. The underscore in the prefix keeps "ship" from taking in
        // the sounds of "ships".
        size_t found = 0;
        int index = 0;
        if (base) base->Find(prefix, index);
        for (; base && index < base->Count(); ++index) {
            TSoundRec record;
            base->GetSound(index, record);
            if (record.Name.compare(0, prefix.size(), prefix) != 0) break;
            // A record without a positive length counts as one second, so that the pause after an
            // answer still leaves time for the replay.
            const int length = record.EndMs - record.StartMs;
            Sounds.push_back({record.Name, w, BaseTextToUtf8(store_, record.Name.substr(prefix.size())),
                              length > 0 ? length : 1000});
            ++found;
        }
        if (!found)
            Console().Log("Drill: " + page_ + ": the sound base has no sound of \"" + Words[w] +
                              "\" (qrv-course add-drill makes them)",
                          clRed);
    }
    if (Words.size() < 2) Console().Log("Drill: " + page_ + ": data-words names fewer than two words", clRed);
    // Loading never fails outright: an unreadable record comes back as a fresh one with the reason
    // in why, and the drill goes on.
    std::string why;
    Record = DrillRecord::Load(store_, Words, Vowels, why);
    if (!why.empty()) Console().Log("Drill: " + why, clRed);
    std::vector<std::string> voices;
    for (const Sound& sound : Sounds)
        if (std::find(voices.begin(), voices.end(), sound.voice) == voices.end())
            voices.push_back(sound.voice);
    Test("init " + DrillRecord::Key(Words) + ": " + std::to_string(Sounds.size()) + " sounds, " +
         std::to_string(voices.size()) + " voices");
    Script("ShowDrill", "{words:" + Strings(Words) + ",vowels:" + Strings(Vowels) + ",sounds:" +
                            std::to_string(Sounds.size()) + ",voices:" + std::to_string(voices.size()) +
                            ",answers:" + std::to_string(kRoundAnswers) +
                            ",rounds:" + std::to_string(Record.rounds.size()) + "}");
    // With fewer than two words there is nothing to tell apart, and without sounds nothing to
    // play, so the drill then stays idle.
    if (Words.size() >= 2 && !Sounds.empty()) Countdown = kStartTicks;
}

// Dropping an unfinished round adds no entry to Record.rounds, though its answers already count in
// the voice tallies.
void TDrill::StartRound() {
    Round.clear();
    Asked = -1;
    Countdown = Sounds.empty() ? 0 : kStartTicks;
    Test("round");
}

void TDrill::Tick() {
    // Zero means nothing is due. Otherwise each tick takes one off and only the step from 1 to 0
    // goes on, so a countdown of 10 fires on the tenth tick, once.
    if (Countdown <= 0 || --Countdown > 0) return;
    // The learner may have gone to another page meanwhile: it gets no word.
    if (!browser_.HasDocument() || browser_.KindOf(kDrillElement) == ElementKind::None) {
        Asked = -1;
        Test("the drill's page is gone: no next word");
        return;
    }
    Next();
}

// Chooses in two steps, first a voice by weight and then one of its sounds evenly, so a voice with
// more sounds in the base is not heard more often for that reason. Sounds must not be empty, which
// Next checks before calling.
size_t TDrill::Pick() {
    std::vector<std::string> voices;
    for (const Sound& sound : Sounds)
        if (std::find(voices.begin(), voices.end(), sound.voice) == voices.end())
            voices.push_back(sound.voice);
    std::vector<double> weights;
    // Weights come from the tallies as they stand now, so the answer just given already affects
    // the next choice.
    for (const std::string& voice : voices) weights.push_back(VoiceWeight(Record.Tally(voice)));
    const std::string& voice =
        voices[std::discrete_distribution<size_t>(weights.begin(), weights.end())(random_)];
    std::vector<size_t> ofVoice;
    for (size_t i = 0; i < Sounds.size(); ++i)
        if (Sounds[i].voice == voice) ofVoice.push_back(i);
    return ofVoice[std::uniform_int_distribution<size_t>(0, ofVoice.size() - 1)(random_)];
}

void TDrill::Play(const Sound& sound) {
    if (sounds_.play) sounds_.play(sound.record, -1);
}

void TDrill::Next() {
    // A page may ask for the next word while the pause still runs; clearing the countdown keeps
    // Tick from asking another one right after.
    Countdown = 0;
    if (Sounds.empty() || Words.size() < 2) return;
    // Round stays full after the end of a round, so this holds until StartRound empties it.
    if (static_cast<int>(Round.size()) >= kRoundAnswers) {
        Test("the round is over: #_drillRound starts the next");
        return;
    }
    // Round grows only with answers, so skipping an unanswered word asks another under the same
    // number.
    Asked = static_cast<int>(Pick());
    Answered = false;
    Play(Sounds[static_cast<size_t>(Asked)]);
    const int number = static_cast<int>(Round.size()) + 1;
    Test("ask " + std::to_string(number));
    Script("DrillAsk", "{number:" + std::to_string(number) + ",of:" + std::to_string(kRoundAnswers) + "}");
}

void TDrill::Replay() {
    // Works before and after the answer, as Asked keeps its value through the pause; between
    // rounds it is -1 and nothing plays.
    if (Asked >= 0) Play(Sounds[static_cast<size_t>(Asked)]);
}

int TDrill::RightAnswers() const {
    return static_cast<int>(
        std::count_if(Round.begin(), Round.end(), [](const Answer& a) { return a.right; }));
}

// The argument is the word's number from 1, so with two words "1" and "2" are accepted, while "0",
// "3" and text that is no number are reported and change nothing.
void TDrill::Check(const std::string& argument) {
    const std::optional<int32_t> chosen = IntegerFromText(Trim(argument));
    if (!chosen || *chosen < 1 || *chosen > static_cast<int>(Words.size())) {
        Console().Log("Test: #_drillAnswer=>>bad argument '" + argument + "'", clRed);
        return;
    }
    // Answered stays true until Next asks again, so a second press on the same word is not counted
    // twice.
    if (Asked < 0 || Answered) {
        Test("no word to answer");
        return;
    }
    const Sound& sound = Sounds[static_cast<size_t>(Asked)];
    const bool right = sound.word == static_cast<size_t>(*chosen - 1);
    Answered = true;
    Round.push_back({static_cast<size_t>(Asked), static_cast<size_t>(*chosen - 1), right});
    Record.CountAnswer(sound.voice, right);
    const int number = static_cast<int>(Round.size());
    const bool over = number >= kRoundAnswers;
    // Must come after the push into Round, which RightAnswers counts, and before EndRound, which
    // reports the number of rounds including this one.
    if (over) Record.AddRound({static_cast<int64_t>(std::time(nullptr)), RightAnswers(), number});
    Test("answer " + std::to_string(number) + " " + (right ? "right" : "wrong") + " (" + Words[sound.word] +
         ", " + sound.voice + ")");
    // The word once more, now that he knows which it was.
    Play(sound);
    Script("DrillResult",
           std::string("{right:") + (right ? "true" : "false") + ",played:" + std::to_string(sound.word + 1) +
               ",word:" + JsStringLiteral(Words[sound.word]) + ",chosen:" + std::to_string(*chosen) +
               ",voice:" + JsStringLiteral(VoiceShown(sound.voice)) + ",number:" + std::to_string(number) +
               ",of:" + std::to_string(kRoundAnswers) + ",rightCount:" + std::to_string(RightAnswers()) +
               "}");
    // Saved after each answer and not only at the end, so the voice tallies survive a round that
    // is broken off.
    Record.Save(store_);
    if (over) {
        EndRound();
        return;
    }
    // The length is rounded up to whole ticks so the pause starts after the replay: 1234 ms gives
    // 13 ticks, plus 10 of pause makes 23, or 2.3 seconds.
    Countdown = (sound.lengthMs + 99) / 100 + kPauseTicks;
}

void TDrill::EndRound() {
    Asked = -1;
    Countdown = 0;
    std::vector<Figure> words, voices;
    // Words start with zero figures, so one that was not asked this round is still listed with a
    // total of 0. Voices appear only if they were heard.
    for (const std::string& word : Words) words.push_back({word, 0, 0});
    std::map<std::string, Figure> byVoice;
    for (const Answer& answer : Round) {
        const Sound& sound = Sounds[answer.sound];
        // Keyed by the full voice, so voices that are shown alike keep separate figures; the map
        // also puts them in a fixed order.
        Figure& figure = byVoice[sound.voice];
        figure.name = VoiceShown(sound.voice);
        ++figure.total;
        ++words[sound.word].total;
        if (!answer.right) continue;
        ++figure.right;
        ++words[sound.word].right;
    }
    for (const auto& [voice, figure] : byVoice) voices.push_back(figure);
    const int right = RightAnswers(), total = static_cast<int>(Round.size());
    Test("round " + std::to_string(Record.rounds.size()) + ": " + std::to_string(right) + " of " +
         std::to_string(total));
    Script("DrillRoundEnd", "{right:" + std::to_string(right) + ",total:" + std::to_string(total) +
                                ",percent:" + std::to_string(Percent(right, total)) +
                                ",words:" + Figures(words, "word") + ",voices:" + Figures(voices, "voice") +
                                ",rounds:" + std::to_string(Record.rounds.size()) + "}");
}

// An empty argument shows the open drill's contrast, or the first one if no drill is open; a
// number picks from the list, counted from 1.
void TDrill::ShowProgress(const std::string& argument) {
    // The contrasts of the statistics file, the open drill's too.
    std::vector<DrillRecord> contrasts;
    for (const std::string& key : store_.ExerciseStatKeys(DrillRecord::kSection)) {
        // Entries that do not parse or have fewer than two words are left out, so the numbers
        // count the usable contrasts and not the keys of the file.
        std::optional<DrillRecord> record =
            DrillRecord::Parse(store_.ReadExerciseStat(DrillRecord::kSection, key));
        if (record && record->words.size() >= 2) contrasts.push_back(std::move(*record));
    }
    int shown = 0;
    const std::string open = TPhonVar::UpperText(DrillRecord::Key(Words));
    auto isOpen = [&](const DrillRecord& r) {
        return TPhonVar::UpperText(DrillRecord::Key(r.words)) == open;
    };
    if (!Words.empty()) {
        auto found = std::find_if(contrasts.begin(), contrasts.end(), isOpen);
        // A drill without a usable entry in the file yet is added from memory, so its page can
        // show it before the first answer is saved.
        if (found == contrasts.end()) found = contrasts.insert(contrasts.end(), Record);
        shown = static_cast<int>(found - contrasts.begin());
    }
    if (!argument.empty()) {
        const std::optional<int32_t> number = IntegerFromText(Trim(argument));
        if (!number || *number < 1 || *number > static_cast<int>(contrasts.size())) {
            Console().Log("Test: #_drillProgress=>>bad argument '" + argument + "'", clRed);
            return;
        }
        shown = *number - 1;
    }
    std::string list = "[";
    for (size_t i = 0; i < contrasts.size(); ++i) {
        const DrillRecord& r = contrasts[i];
        // The last round's percent, with -1 for a contrast without rounds, which sets it apart
        // from a round with nothing right.
        const int last = r.rounds.empty() ? -1 : Percent(r.rounds.back().right, r.rounds.back().total);
        list += std::string(i ? "," : "") + "{words:" + Strings(r.words) + ",vowels:" + Strings(r.vowels) +
                ",rounds:" + std::to_string(r.rounds.size()) + ",last:" + std::to_string(last) + "}";
    }
    list += "]";
    std::string picture;
    const std::vector<ElementInfo> element =
        browser_.HasDocument() ? browser_.ReadElements({kPictureElement}, {"width", "height"})
                               : std::vector<ElementInfo>();
    // A page without the picture gets the list only.
    if (!contrasts.empty() && !element.empty() && element[0].kind != ElementKind::None) {
        const DrillRecord& r = contrasts[static_cast<size_t>(shown)];
        HearingAndSaying data;
        // The division needs a total above zero: Parse refuses other rounds, and Check adds a
        // round only when it is full.
        for (const DrillRound& round : r.rounds)
            data.shares.push_back(static_cast<double>(round.right) / round.total);
        data.vowels = r.vowels;
        // The "x" stands in for a file name; only the folder part of the path is used.
        const TAttemptStore attempts(FolderOfPath(store_.UserPath("History/x", false)),
                                     [](const std::string& line) { Console().Log(line, clRed); });
        for (const AttemptHistory& history : attempts.LoadAll())
            for (const Attempt& attempt : history.attempts)
                for (const VowelMark& vowel : attempt.vowels)
                    if (vowel.mark >= 0 &&
                        std::find(r.vowels.begin(), r.vowels.end(), vowel.label) != r.vowels.end())
                        data.marks.push_back({attempt.timeMs, vowel.label, vowel.mark});
        // Marks were gathered history by history, so they must be put in order of time across all
        // of them; marks of the same time keep the order they were read in.
        std::stable_sort(data.marks.begin(), data.marks.end(),
                         [](const auto& a, const auto& b) { return a.timeMs < b.timeMs; });
        const int width = IntegerOr(AttributeOf(element[0], "width"), kPictureWidth);
        const int height = IntegerOr(AttributeOf(element[0], "height"), kPictureHeight);
        // The page's size is limited to 60 to 2000 by 40 to 1000, so a width of 5000 is drawn at
        // 2000. Without a drawing function the picture stays an empty text.
        if (picture_) picture = picture_(data, std::clamp(width, 60, 2000), std::clamp(height, 40, 1000));
        Test("progress " + DrillRecord::Key(r.words) + ": " + std::to_string(data.shares.size()) +
             " rounds, " + std::to_string(data.marks.size()) + " marks");
    }
    // The index goes out counted from 1, matching what "#_drillProgress=" takes, and 0 says there
    // is no contrast at all.
    Script("ShowDrillProgress", "{picture:" + JsStringLiteral(picture) +
                                    ",shown:" + std::to_string(contrasts.empty() ? 0 : shown + 1) +
                                    ",contrasts:" + list + "}");
}

}  // namespace qrv
