// Lines of blank-separated words, where a word holding blanks, quotes or line
// breaks is written in double quotes with \" \\ and \n (a line break)
// escapes; any other backslash stands for itself. Used by the scenario files
// and the control channel, with the words that name the kinds of control.
#ifndef NATIVE_WORDS_H
#define NATIVE_WORDS_H

#include <string>
#include <vector>

namespace native {

// Splits a line into words; '#' outside quotes starts a comment. False, with
// the reason, for an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error);

// The word as SplitWords reads it back: quoted when it needs to be.
std::string QuoteWord(const std::string& word);

// What a control is, as a user sees it: the kinds the control channel tells
// and both scenario runners read from a page.
inline constexpr const char kPushButtonKind[] = "button";
inline constexpr const char kDefaultPushButtonKind[] = "default-button";
inline constexpr const char kRadioButtonKind[] = "radio";
inline constexpr const char kCheckBoxKind[] = "checkbox";
inline constexpr const char kTextKind[] = "text";
inline constexpr const char kIconKind[] = "icon";
inline constexpr const char kBitmapKind[] = "bitmap";
inline constexpr const char kFrameKind[] = "frame";  // a group box, or a static frame or line
inline constexpr const char kOtherKind[] = "control";

// The ends of the session that leave the process to itself, as the control
// channel's request and the scenario step end-session name them: the session
// ends, or its end is called off.
inline constexpr const char kSessionEndSurvived[] = "survived";
inline constexpr const char kSessionEndCalledOff[] = "called-off";

}  // namespace native

#endif  // NATIVE_WORDS_H
