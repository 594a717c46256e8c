// Program entry of the engine.
#include <windows.h>

#include "data/data_location.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    varnel::PassStubMarker();
    return varnel::EngineDataOffset() ? 0 : 1;
}
