// Program entry: registers the window class, creates the hidden window, runs
// the wizard and, when it finished, the install page.
#include "shell/shell.h"

#include "install/install_page.h"
#include "resource.h"
#include "shell/start_checks.h"
#include "wizard/wizard.h"

HINSTANCE g_instance;
static HWND s_hiddenWindow;

static const char kClassName[] = SETUP_WINDOW_CLASS;
static const char kWindowTitle[] = "Quorvane Setup";

// The one window that lives for the whole run, so it is where a log-off or a
// shutdown is heard. The default answer to WM_QUERYENDSESSION lets the
// session end; once it ends, the process may be ended at any moment, or
// left to end by itself. WM_ENDSESSION with FALSE: the end was called off.
LRESULT CALLBACK HiddenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ENDSESSION && wParam != FALSE)
        EndSession();
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand)
{
    (void)previous;
    (void)commandLine;
    (void)showCommand;

    // A drive without its disk fails the call that reads it, which the
    // install page reports, rather than stopping the program with the
    // system's own box.
    SetErrorMode(SEM_FAILCRITICALERRORS);
    g_instance = instance;

    if (!ClaimOnlyCopy() || !MachineTakesDriver())
        return 0;

    WNDCLASSEXA windowClass;
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = 0;
    windowClass.lpfnWndProc = HiddenWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SETUP));
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)GetStockObject(BLACK_BRUSH);
    windowClass.lpszMenuName = NULL;
    windowClass.lpszClassName = kClassName;
    windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SETUP));
    if (!RegisterClassExA(&windowClass))
        return 0;

    // Never shown, sized or used as an owner: it only lives while setup runs,
    // and hears the end of the session.
    s_hiddenWindow = CreateWindowExA(0, kClassName, kWindowTitle, WS_OVERLAPPEDWINDOW,
                                     -1000, -1000, -1000, -1000, NULL, NULL, instance, NULL);

    DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_WELCOME), NULL, WelcomePage, 0);
    // After the end of the session the run is over, installed or undone.
    if (WizardFlags.Finished == 1 && !SessionHasEnded())
        DialogBoxParamA(instance, MAKEINTRESOURCEA(IDD_INSTALL), NULL, InstallPage, 0);
    return 0;
}
