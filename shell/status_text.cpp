#include "shell/status_text.h"

char StatusText[STATUS_TEXT_SIZE];
