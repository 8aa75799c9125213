#pragma once

#include <string>
#include <vector>

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(const std::vector<unsigned char> &bytes);
