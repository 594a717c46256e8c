#include "win/data_location.h"

#include "format/install_data.h"
#include "format/signature.h"
#include "win/file_io.h"

namespace varnel {

namespace {
// Both records in one object, so that the AuxiliaryRecord lies right after the
// DataLocationRecord. Read through volatile: the builder changes the bytes in the file, so the
// compiler must not fold the initial values into the code.
struct EngineRecords {
    DataLocationRecord location;
    AuxiliaryRecord auxiliary;
} __attribute__((packed));
}  // namespace

__attribute__((used)) volatile EngineRecords engineRecords = {
    {SignatureMagic, DataLocationId, 0, {0}, ModeOrdinary, 0},
    {SignatureMagic, AuxiliaryId, 0, InstallDataVersion},
};

uint32_t EngineDataOffset() { return engineRecords.location.dataOffset; }
uint16_t EngineModeWord() { return engineRecords.location.modeWord; }

AppendedDataEnd AppendedDataEndOf(HANDLE file, uint32_t length) {
    // The engine images' headers and section table take 1 KiB; a file whose headers do not fit
    // here is read as unsigned, and its data then does not check out.
    uint8_t headers[2048];
    const uint32_t have = length < sizeof headers ? length : sizeof headers;
    if (FileSeekSet(file, 0) != 0 || FileReadExact(file, headers, have) != FileOk) return AppendedDataEnd{length, false};
    return FindAppendedDataEnd(headers, have, length);
}

__attribute__((noinline)) void PassStubMarker() {
    __asm__ volatile(
        "jmp 1f\n\t"
        ".byte 0x77, 0x77, 0x56, 0x52, 0x4C, 0x51\n"
        "1:");
}

}  // namespace varnel
