#include "install/file_identity.h"

std::optional<FileIdentity> file_identity_from(const std::optional<FileIdAnswer>& id,
                                               const std::optional<FileIndexAnswer>& index) {
    if (id) return FileIdentity{id->volume_serial, id->file_id};
    if (!index) return std::nullopt;
    // The 64-bit index in the ID's low eight bytes, little-endian, as FILE_ID_128 holds an NTFS index.
    FileIdentity identity;
    identity.volume = index->volume_serial;
    const uint64_t value = uint64_t(index->index_high) << 32 | index->index_low;
    for (unsigned i = 0; i < 8; i++) identity.id[i] = uint8_t(value >> (8 * i));
    return identity;
}
