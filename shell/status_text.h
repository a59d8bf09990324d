// The one status line the summary page and the install page format their
// texts into before they set them into a label.
#ifndef SETUP_STATUS_TEXT_H
#define SETUP_STATUS_TEXT_H

// The longest text is 26 characters ("Right Button Setting :  ON").
#define STATUS_TEXT_SIZE 27

extern char StatusText[STATUS_TEXT_SIZE];

#endif  // SETUP_STATUS_TEXT_H
