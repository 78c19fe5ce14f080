/* Signals that ask the program to end, turned into a quit request. */
#ifndef WIN32LAYER_DIALOG_ENDING_SIGNALS_H
#define WIN32LAYER_DIALOG_ENDING_SIGNALS_H

namespace win32layer {

/* From then on SIGINT, SIGTERM and SIGHUP post the thread's quit request
   with 128 + the signal's number, as a shell reports a program the
   signal ended: the message loop ends and the program ends as it does
   when quit, its ports released. A second one of a kind ends the program
   at once. */
void QuitOnEndingSignals();

}  // namespace win32layer

#endif
