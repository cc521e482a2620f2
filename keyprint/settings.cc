#include "settings.h"

run_settings settings;
