// The listening drill of a contrast: words that differ in one vowel, each
// spoken by many voices (sounds of the base named "WORD_VOICE"). The program
// plays a voice and a word, the learner presses the word he heard, he is
// told at once and hears the word again, then the next comes. Voices he
// gets wrong come back more often (VoiceWeight); a round ends after
// kRoundAnswers answers with the share right, per word and per voice. The
// results of each contrast are kept in the statistics file (DrillRecord),
// and "#_drillProgress" draws them over the rounds beside the marks the
// learner got for the same vowels.
#pragma once

#include "course/exercise_handler.h"
#include "exercises/drill_record.h"
#include "workbench/drill_plot.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace qrv {

class PagePane;
class TPhonVar;

class TDrill : public ExerciseHandler {
public:
    // Draws the picture of hearing and saying at width x height; the address
    // a page shows it by, or empty when it could not be saved.
    using ProgressPicture = std::function<std::string(const HearingAndSaying& data, int width, int height)>;

    TDrill(TPhonVar& store, PagePane& browser, ExerciseSounds sounds, ProgressPicture picture);

    bool HandleCommand(const std::string& address) override;
    void Tick() override;
    void Seed(uint32_t seed) { random_.seed(seed); }

    static constexpr int kRoundAnswers = 20;
    // Ticks (100 ms) before the first word of a round, and after a word's
    // replay before the next.
    static constexpr int kStartTicks = 10;
    static constexpr int kPauseTicks = 10;

    struct Sound {
        std::string record;  // its name in the sound base
        size_t word = 0;
        std::string voice;  // UTF-8: "flite/slt", "rec/Анна"
        int lengthMs = 0;
    };
    struct Answer {
        size_t sound = 0;
        size_t chosen = 0;
        bool right = false;
    };

    std::vector<std::string> Words, Vowels;  // UTF-8, as the page gives them
    std::vector<Sound> Sounds;
    std::vector<Answer> Round;
    DrillRecord Record;
    int Asked = -1;  // the sound of the word asked now; -1: none
    bool Answered = false;
    int Countdown = 0;  // ticks until the next word plays; 0: none due

private:
    void Init();
    void StartRound();
    void Next();
    void Replay();
    void Check(const std::string& argument);
    void EndRound();
    void ShowProgress(const std::string& argument);
    size_t Pick();
    void Play(const Sound& sound);
    void Script(const std::string& function, const std::string& argument);
    int RightAnswers() const;

    TPhonVar& store_;
    PagePane& browser_;
    ExerciseSounds sounds_;
    ProgressPicture picture_;
    std::mt19937 random_;
    std::string page_;  // the page of the last command, for console lines
};

// A voice as a learner reads it: "flite slt", the speaker of a recording.
std::string VoiceShown(const std::string& voice);

}  // namespace qrv
