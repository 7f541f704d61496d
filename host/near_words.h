// Which of a few known words a mistyped one was meant to be: a setting's key, an option's name.
#pragma once

#include <string>
#include <vector>

// Letters in small letters, without dashes, underscores and blanks: how two spellings of a word are compared.
std::string keyLetters(const std::string& word);

// The indexes of the known words nearest to the word, compared by their letters (another case, a dash or an
// underscore, a letter or two wrong, a beginning of three letters or more): at most three, nearest first; none when
// nothing is near.
std::vector<size_t> nearestWords(const std::string& word, const std::vector<std::string>& known);

// "a", "a or b", "a, b or c".
std::string alternatives(const std::vector<std::string>& words);
