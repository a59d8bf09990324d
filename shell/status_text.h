// The one status line the summary page and the install page format their
// texts into before they set them into a label.
#ifndef SETUP_STATUS_TEXT_H
#define SETUP_STATUS_TEXT_H

// The longest text is 26 characters ("Right Button Setting :  ON").
#define STATUS_TEXT_SIZE 27

extern char StatusText[STATUS_TEXT_SIZE];

// Refuses to compile a text that would not fit StatusText: the literal `fixed`
// followed by at most `longestArgument` characters formatted after it.
#define STATUS_TEXT_FITS(fixed, longestArgument) \
    static_assert(sizeof(fixed) + (longestArgument) <= STATUS_TEXT_SIZE, "too long for StatusText: " fixed)

#endif  // SETUP_STATUS_TEXT_H
