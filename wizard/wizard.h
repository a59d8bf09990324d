// The setup wizard: four pages shown as nested modal dialogs, the flags
// through which an inner page tells the pages below how it ended, and what a
// Cancel undoes.
#ifndef SETUP_WIZARD_H
#define SETUP_WIZARD_H

#include <windows.h>

struct WizardFlagValues {
    DWORD Cancelled;  // Cancel on the port, right-button or summary page
    DWORD Finished;   // Next on the summary page
};
extern WizardFlagValues WizardFlags;

// The page procedures, bottom of the stack first.
INT_PTR CALLBACK WelcomePage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK PortPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK RightButtonPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK SummaryPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam);

// The button rules of the inner pages. Back closes the page; Cancel closes
// it and sets Cancelled. Returns TRUE when the command was one of the two.
BOOL HandleBackOrCancel(HWND page, WPARAM command);

// The port and right-button pages add Next: it opens the following page owned
// by this one and closes this one too when the wizard ended above. Returns
// TRUE when the command was one of the three buttons.
BOOL HandleInnerPageButton(HWND page, WPARAM command, int nextPage, DLGPROC nextProcedure);

// Opens a page owned by `owner` and returns when it has closed.
void OpenPage(HWND owner, int templateId, DLGPROC procedure);

// True once an inner page ended the wizard, one way or the other.
BOOL WizardHasEnded(void);

// Notes, at the port page's first opening in a run and before it writes
// anything, whether a driver was installed and what the registration held
// (RecordRegistration). Later openings change nothing.
void NoteMachineBeforeRun(void);

// Leaves the machine as it was before this run: removes the registration
// unless a driver was installed then, else puts back every value the run
// changed. Nothing is undone when the port page never opened, since nothing
// was written. Used by every Cancel, a failed driver copy and the end of the
// session.
void UndoCancelledSetup(void);

// The install page's work may begin: TRUE once, unless the session ended
// first and the run was undone. From then on the end of the session leaves
// the machine as the work makes it.
BOOL BeginInstallation(void);

// The session ends (WM_ENDSESSION): before the install page's work began,
// the run is undone as a Cancel would and every page closes, so that the
// program ends whether or not the system ends it; after, nothing changes.
void EndSession(void);

// TRUE once EndSession undid the run: no page opens after that.
BOOL SessionHasEnded(void);

#endif  // SETUP_WIZARD_H
