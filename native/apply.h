// setup --apply and --set: the answers given as values, for one directory or several, written through the setup
// sequence's own write, or with --dry-run only shown as the changes they would make.
#pragma once

#include <optional>
#include <string>

#include "base/error_or.h"
#include "host/given_answers.h"
#include "host/json_reader.h"
#include "native/command_line.h"

// The answers in a JSON document: an object of answers, or setup --show --json's array, of which vel.exe's object
// is taken; the failure says why when the document is neither.
ErrorOr<GivenAnswers> givenAnswersOf(const JsonValue& document);

// Runs --apply/--set as the options say; returns the exit code, the worst of the directories'.
int applySettings(const std::string& programName, const LaunchOptions& options);
