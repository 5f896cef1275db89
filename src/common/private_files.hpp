#pragma once
// The application's folders and files are its user's only: folders 0700, files 0600, so
// no other local user can read a person's tasks, settings or log on a shared machine.
#include <filesystem>
#include <system_error>

namespace ardun {

// Creates `dir` and every missing folder above it with mode 0700; folders that exist are
// left as they are. The error of the first step that failed, or none.
std::error_code create_private_directories(const std::filesystem::path& dir);

// Takes the group and other bits off `root` and everything below it: folders become
// 0700, files keep at most their owner's bits. Symbolic links are neither followed nor
// changed. A missing root is nothing to do; failures are skipped.
void tighten_private_tree(const std::filesystem::path& root);

}  // namespace ardun
