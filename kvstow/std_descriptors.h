// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Fills any of descriptors 0, 1 and 2 that is closed with one that can be
// neither read nor written (an O_PATH open of "/"), so that using it fails
// as a closed one would. Otherwise the table would take such a number, and
// messages meant for standard error would be written into it. False when
// one cannot be filled: nothing may be opened then.
bool occupy_standard_descriptors();
