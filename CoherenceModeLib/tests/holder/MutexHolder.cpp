// Takes the named mutex given as the first argument, sets the event named by the second and
// ends at once without releasing the mutex, so the next waiter finds it abandoned by another
// process. Exit code 0, or 5 when the mutex or the event could not be had.
#include <windows.h>

#include <shellapi.h>

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argv == nullptr || argc != 3) return 5;
  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, argv[1]);
  if (mutex == nullptr || ::WaitForSingleObject(mutex, 5000) != WAIT_OBJECT_0) return 5;
  HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (ready == nullptr || !::SetEvent(ready)) return 5;
  ::ExitProcess(0);
}
