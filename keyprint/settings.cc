// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings.h"

run_settings settings;
