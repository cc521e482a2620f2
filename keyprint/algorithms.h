// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Loads the library's legacy algorithms (RC2, DES, 40-bit and MD5-based
// schemes) once, for a bundle or an encrypted key that may need them;
// certificates and plain keys never pay for loading the module.
void load_legacy_algorithms();
