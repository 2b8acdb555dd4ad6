// The JSON form of the reference engine's data (the "engine" key of a region description; the
// stream format is documented in engine/README.md, the JSON form in
// tools/writer/region_schema.md): shape styles, vector lists, text styles and the effect
// parameters, written as the one stream "Engine Storage/Engine Stream".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace trelm::writer {

inline constexpr char kEngineStreamPath[] = "Engine Storage/Engine Stream";

// The bytes of "Engine Stream" for the "engine" value of a description; throws
// std::invalid_argument naming the place `at` of a value it cannot write.
std::vector<std::uint8_t> PackEngine(const nlohmann::json& form, const std::string& at);

// The "engine" value that PackEngine turns into exactly `bytes`; nothing when the stream holds
// anything that form cannot write (unknown records, other lengths, another order).
std::optional<nlohmann::json> UnpackEngine(const std::vector<std::uint8_t>& bytes);

}  // namespace trelm::writer
