// A file by identity: which file an open handle is, whatever name it was opened by. Where the
// file system answers FileIdInfo, that is a 64-bit volume serial number and a 128-bit file ID
// (on ReFS the 64-bit index of the older query is not unique); elsewhere the older pair, the
// 32-bit serial number and the 64-bit index, is put into the same record.
#pragma once
#include <array>
#include <cstdint>
#include <optional>

struct FileIdentity {
    uint64_t volume = 0;
    std::array<uint8_t, 16> id{};  // FILE_ID_128, as its bytes lie in memory
    bool operator==(const FileIdentity&) const = default;
};

// What GetFileInformationByHandleEx(FileIdInfo) gives: FILE_ID_INFO.
struct FileIdAnswer {
    uint64_t volume_serial = 0;
    std::array<uint8_t, 16> file_id{};
};

// What GetFileInformationByHandle gives of BY_HANDLE_FILE_INFORMATION.
struct FileIndexAnswer {
    uint32_t volume_serial = 0;
    uint32_t index_high = 0, index_low = 0;
};

// The identity from FileIdInfo where it answered, else from the older pair, else nothing.
std::optional<FileIdentity> file_identity_from(const std::optional<FileIdAnswer>& id,
                                               const std::optional<FileIndexAnswer>& index);
