// qrv-course: a course made from the authors' guide, filled with model
// words, and checked the way the program reads it.
#pragma once

#include "shell/phon_var.h"
#include "workbench/sound_base.h"

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qrv::course {

// Bad input or a failed step: "what: why", printed as it stands.
class ECourseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A course folder with its options read (each key on its own, so that a
// bad one is named and keeps its default). While it lives the working
// directory is the course folder, as in the program: the folder options
// are relative to it.
class CourseFolder {
public:
    // Throws ECourseError when the folder or its options file is missing
    // or the file is not well-formed XML.
    explicit CourseFolder(const std::string& folder);
    ~CourseFolder();
    CourseFolder(const CourseFolder&) = delete;
    CourseFolder& operator=(const CourseFolder&) = delete;

    TPhonVar& Store() { return store_; }
    const TPhonVar& Store() const { return store_; }
    // "KEY: why" for every option that did not load.
    const std::vector<std::string>& OptionProblems() const { return optionProblems_; }
    // An absolute path inside the course as the user named the folder
    // ("mycourse/Text/a.htm"), for messages.
    std::string Shown(const std::string& path) const;
    const std::string& Absolute() const { return absolute_; }
    // Whether path, its symlinks followed as far as they exist, lies in the
    // course folder: a course's options must not send a write elsewhere.
    bool Holds(const std::string& path) const;
    std::string OptionsFile() const { return absolute_ + "/quorvane.xml"; }

private:
    void LeaveFolder();

    std::string given_;
    std::string absolute_;
    int previousDirectory_ = -1;
    TPhonVar store_;
    std::vector<std::string> optionProblems_;
};

// Writes the guide's course into folder, which must be new or empty; its
// parent must exist. The title replaces the guide's ("Мой курс"). With
// words, the course's make-words.sh is run to make the words its pages ask
// for (a failure throws, the course written); without, they are left to
// the author.
enum class CourseWords { Made, Left };
void NewCourse(const std::string& folder, const std::string& title, std::ostream& out,
               CourseWords words = CourseWords::Made);

struct WordRequest {
    std::string folder;
    std::string word;
    std::string translation;
    std::string transcription;  // empty: the voice's IPA
    std::string voice = "en";   // espeak-ng: the model, or the rendering a recording is aligned with
    std::string wav;            // a recording to use as the model
    bool force = false;         // a word in letters that are not English is added all the same
};
// Makes the model's SF6 file, sets its vowel marks, writes the sound base
// again with the word added or replaced, and prints what it set.
void AddWord(const WordRequest& request, std::ostream& out, std::ostream& warnings);

// A word that the statistics, the sound base or a page address cannot
// carry; empty when the word is fine.
std::string WordProblem(const std::string& word);
// A word with letters outside the Latin script ("Сова", typed with the
// keyboard in the wrong layout), which an English voice reads as letter
// names; empty when every letter is Latin.
std::string NotEnglishProblem(const std::string& word);

struct DrillRequest {
    std::string folder;
    std::vector<std::string> words;
    // The page's structure entry, folders joined by "/"; empty: "Различение/"
    // and the words joined by " – ".
    std::string page;
    // espeak-ng/flite/festival voices by SynthVoice::Name(); empty: every
    // English voice installed; {"none"}: recordings only.
    std::vector<std::string> voices;
    std::vector<std::pair<std::string, std::string>> recordings;  // word, WAV file
    std::string speaker;                                          // whose the recordings are
};
// Speaks every word of a contrast with every voice and takes the recordings,
// codes each as SF6 in the wave folder and enters it in the sound base as
// "WORD_VOICE" (the voice's other sounds of these words and every other
// record kept), writes the drill page from the guide's (or sets the words of
// a drill page that is there) and adds its structure entry.
void AddDrill(const DrillRequest& request, std::ostream& out, std::ostream& warnings);

// The words of a drill page (its element with the id "drill", attribute
// data-words), and its vowels (data-vowels) into vowels; none when the page
// has no drill.
std::vector<std::string> DrillPageWords(const std::string& page, std::vector<std::string>* vowels = nullptr);

// What add-word and add-drill share.
// The course's sound base, which must lie inside the course folder.
std::string SoundBasePath(CourseFolder& course);
// The wave folder, made when missing; it must lie inside the course folder.
std::string WaveFolder(CourseFolder& course);
// Every record of the base; none when it is not there. A damaged base stops
// the tool before anything is written.
std::vector<TSoundRec> ReadBase(const CourseFolder& course, const std::string& path);
// The records sorted by name, replacing the base at once.
void WriteBase(const CourseFolder& course, const std::string& path, std::vector<TSoundRec> records);
// 16-bit mono samples coded as the SF6 file sf6, which appears only whole.
void EncodeSound(const CourseFolder& course, const std::vector<int16_t>& samples, int rate,
                 const std::string& sf6);

struct Finding {
    std::string file;  // as shown
    std::string text;
    bool error = true;  // false: a warning
};
std::vector<Finding> CheckCourse(const std::string& folder);

}  // namespace qrv::course
