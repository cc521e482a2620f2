// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Puts /dev/null on any of descriptors 0, 1 and 2 that is closed, opened so
// that using it fails as a closed one would (reads on 0, writes on 1 and
// 2). Otherwise the input file would take such a number, and what is meant
// for standard output or error would go to it.
void occupy_standard_descriptors();
