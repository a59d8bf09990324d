// What the scenario runner and its message hook in SETUP.EXE agree on.
//
// The runner posts its input to the program, then posts a request as a thread
// message. Posted messages are taken off the queue in the order they were
// posted, so when the hook sees the request come off the queue, the input
// before it has been handled. The hook answers by setting the done event and
// turns the request into WM_NULL, so that the program never sees it.
//
//   request wParam 0            nothing more: the answer alone is the point
//   request wParam N > 0        also write the window lParam (a page, with its
//                               frame) as SHOTS\capture-N.bmp
//
// When the environment variable SCENARIO_SHOTS names a folder, the hook also
// writes the page of the first WM_TIMER the program takes off its queue as
// SHOTS\first-timer.bmp, before the program handles the tick.
//
// While the runner's hold event (a manual-reset event named by the prefix and
// the program's process id) is set, the hook turns each WM_TIMER the program
// takes off its queue into WM_NULL: the page is read as it first shows,
// before its first tick, however long the reading takes. A periodic timer
// ticks again once the event is reset.
//
// When SCENARIO_CUT_COPIES is 1, the hook, once loaded into the program, puts
// its own CopyFileA in the program's imports: each copy writes the first half
// of the file over its destination and fails with ERROR_DISK_FULL, as a copy
// stopped by a full disk or a removed diskette leaves it.
//
// When SCENARIO_TEXTS names a file, the hook's ScenarioTextHook (a
// WH_CALLWNDPROC hook on the program's thread) appends to it a line for each
// WM_SETTEXT that changes a control's text: "PAGE ID TEXT", the control's
// page (its parent) in hexadecimal, its identifier and the text it held
// until then. The runner reads a control's earlier texts from it.
#ifndef RUNNER_HOOK_PROTOCOL_H
#define RUNNER_HOOK_PROTOCOL_H

#define SCENARIO_REQUEST_MESSAGE "ScenarioRunner.Request"
#define SCENARIO_DONE_EVENT_PREFIX "ScenarioRunner.Done."  // + the program's process id
#define SCENARIO_HOLD_TIMERS_EVENT_PREFIX "ScenarioRunner.HoldTimers."  // + the program's process id
#define SCENARIO_SHOTS_VARIABLE "SCENARIO_SHOTS"
#define SCENARIO_CUT_COPIES_VARIABLE "SCENARIO_CUT_COPIES"
#define SCENARIO_HOOK_PROCEDURE "ScenarioMessageHook"
#define SCENARIO_TEXTS_VARIABLE "SCENARIO_TEXTS"
#define SCENARIO_TEXT_HOOK_PROCEDURE "ScenarioTextHook"

#endif  // RUNNER_HOOK_PROTOCOL_H
