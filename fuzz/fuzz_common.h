// Shared pieces of the fuzz harnesses: the libFuzzer entry point's types and
// the one-time setup of the class registry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kanvo::fuzz {

inline std::string_view Bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Hostile templates and scripts stop after this many script steps.
constexpr uint64_t kScriptSteps = 200000;

} // namespace kanvo::fuzz
