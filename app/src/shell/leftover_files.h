#pragma once

// The temporary files that a run killed in the middle of a write leaves in the
// data folder. Every file this program writes there goes through the atomic
// writer, which writes ".<name>.<six letters or digits>" beside the target and
// renames it over the target at the end; a kill before the rename leaves that
// temporary file for good (a library's may be as large as the library).

#include <filesystem>

namespace tonwick {

// Removes the leftover temporary files of the library file, of the take files
// in "audio" and of the files the application writes in the bridge folder
// ("status.json" and the answers). Only regular files whose names have exactly
// the writer's form for such a target go; everything else stays, takes that
// the library does not reference included, and so do the temporary files of
// twk-mcp's requests, which a running twk-mcp may be writing.
//
// Call it only while holding the data folder's single-instance lock: the
// temporary files of a program that runs on this folder are still being written.
void remove_leftover_temporary_files(const std::filesystem::path& data_folder);

}  // namespace tonwick
