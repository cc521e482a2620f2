#pragma once

#include <string>

// The file a chain of symbolic links leads to. The new table is built
// beside that file and renamed over it, so that the link itself stays a
// link; the system's own lookup cannot say where a link leads without
// opening it, so the chain is followed here, each relative link resolved
// against the directory that holds it. After 40 links the path is left as
// it is, and the open that follows fails with ELOOP as the system's would.
std::string follow_links(std::string path);

// The directory part of a path ("." when there is none) and the last part.
std::string directory_of(const std::string& path);
std::string base_of(const std::string& path);
