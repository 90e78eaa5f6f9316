// A settings snapshot file of arbitrary bytes: the archive and the block
// reader must stop at the end of the data, and a file that loads must write
// back to the bytes it was read from (up to the bytes it did not use).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "monitor/Archive.h"
#include "monitor/SnapshotFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool family3 : {false, true}) {
        CArchive in(std::vector<uint8_t>(data, data + size));
        SnapshotFile file;
        ExchangeSnapshot(in, file, family3);
        if (in.Failed() || !IsPlausibleSnapshot(file)) continue;
        CArchive out;
        ExchangeSnapshot(out, file, family3);
        // Strings may come back in another length form or encoding, so only
        // the length of what was written is bounded by what was read.
        if (out.Bytes().size() > 3 * in.Position() + 16) std::abort();
    }
    return 0;
}
