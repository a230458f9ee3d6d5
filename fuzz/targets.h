#pragma once
// The fuzz targets. Each takes one input and returns 0; damage the engine
// reports as a SelvaneError is expected and swallowed, anything else (another
// exception, a failed check, a sanitizer report) is a finding. libFuzzer
// drives them through libfuzzer_entry.cpp; the replay test runs the stored
// inputs through the same functions.
#include <cstddef>
#include <cstdint>

// Libraries opened from bytes, read as the thumbnail grid reads them,
// verified and converted to another kind (see OpenAndRead). The palette and
// compressed kinds take two files (see SplitTwoFiles).
int FuzzWil(const uint8_t* data, size_t size);
int FuzzWzl(const uint8_t* data, size_t size);
int FuzzData(const uint8_t* data, size_t size);
int FuzzPak(const uint8_t* data, size_t size);
// The password envelope: byte 0 is the password length, then the password,
// then the envelope.
int FuzzEnvelope(const uint8_t* data, size_t size);
// Outside pictures (BMP, PNG, JPEG...): the whole input is the picture file.
int FuzzPicture(const uint8_t* data, size_t size);
// Placement files: the whole input is the file's text.
int FuzzPlacement(const uint8_t* data, size_t size);
// An editing bracket on a library: a 13-byte header of edit parameters
// (see fuzz_edit.cpp), then the library as for the targets above.
int FuzzEdit(const uint8_t* data, size_t size);
