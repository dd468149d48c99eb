#pragma once
// MD5 digests as 32 lower-case hexadecimal characters, for update tokens and for checking
// downloaded files.
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

// The digest of the stream from its position to its end, read in blocks of 4096 bytes.
// Throws FmtException when the stream fails while reading or the digest cannot be computed.
std::string Md5OfStream(std::istream& stream);
// The digest of the bytes, or "" on any error.
std::string Md5OfBytes(std::string_view bytes) noexcept;
// The digest of the file's content, or "" when it cannot be opened or read.
std::string Md5OfFile(const std::filesystem::path& path) noexcept;
