// What the recording files share beneath recording.h: the codec of a record's lines (bytes, saved
// preferences, input events, commands) and the checks a replay runs on what it reads. The codec,
// the build identity and the state checksum are recording_codec.cpp; writing a record is
// recorder.cpp, reading and playing one back replay.cpp.
// Only src/app/recording_codec.cpp, recorder.cpp and replay.cpp include it. Main thread only.
#pragma once

#include <string>

#include "app/recording.h"
#include "engine/input.h"
#include "engine/reflect.h"

namespace ar {
class Prefs;
}  // namespace ar

namespace ar::app::recording_detail {

std::string ToHex(const std::string& bytes);
bool FromHex(const std::string& hex, std::string& out);

// Keys and string values are arbitrary bytes; plain text stays readable in the file.
bool DecodeBytes(const Json& j, std::string& out);

Json PrefsSnapshot(const Prefs& prefs);
std::string PrefsText(const Json& snapshot);

Json EncodeEvent(const InputEvent& e);

// A number that converts to float without overflowing (a double past FLT_MAX has no float value).
bool FloatNumber(const Json& j);
// A whole number an int32 holds: a bigger one would be cut to some other number, not refused.
bool Int32Number(const Json& j);

// A saved preference as the snapshot writes it: [key, type name, value].
bool PrefEntryShape(const Json& e);

bool DecodeEvent(const Json& j, InputEvent& e, std::string& why);

Json EncodeCommand(const RecordCommand& c);
bool ValidCommand(const Json& c);

std::string Dump(const Json& j);

}  // namespace ar::app::recording_detail
