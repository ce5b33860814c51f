// The program's own messages in the user's language, through gettext
// (domain "quorvane"): the English text is the message id and a catalogue
// gives the Russian. A course's own texts come from its options, never from
// here.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace qrv {

// The text in the user's language; the text itself when no catalogue has it.
const char* Translate(const char* text) __attribute__((format_arg(1)));

// The language of the environment (LANGUAGE, LC_ALL, LC_MESSAGES, LANG) and
// the folder of the catalogues. Numbers keep the "C" form whatever the
// language: options files, pages and the scoring library's settings write
// "0.5", and a Russian locale would read it as 0.
void UseUserLanguage(const std::string& catalogueFolder);

// pattern with "{1}", "{2}", ... replaced by the values, so that a
// translation may put them in its own order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> values);

}  // namespace qrv

// Marks a text for translation where it is used (xgettext --keyword=_).
#define _(text) ::qrv::Translate(text)
// Marks a text for the catalogue that is translated later, where it is shown.
#define N_(text) text
