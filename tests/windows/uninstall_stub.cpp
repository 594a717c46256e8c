// The uninstaller alone, as the engine runs it for an uninstall program's data.
#include <windows.h>

#include "data/data_location.h"
#include "uninstall/uninstall_launch.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
    varnel::PassStubMarker();
    if (!varnel::EngineDataOffset()) return 99;  // keeps the data location record in the image
    return varnel::RunUninstaller(commandLine);
}
