// The entries of the settings' table as written (a constant table, made when compiled), for settings_table.cpp,
// which puts them in SettingId's order.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "host/settings_table.h"

// Each setting once, in the order of the dialog's parts (the facts first), not necessarily SettingId's.
std::span<const Setting> settingEntries();
// Codes as the setup string's value gives them: "27,64" with "," as the separator.
std::string joinedCodes(const std::vector<int>& codes, const char* separator);
