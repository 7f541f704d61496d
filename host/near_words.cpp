// The known words nearest to a mistyped one, by the edit distance of their letters.
#include "host/near_words.h"

#include <algorithm>

namespace {

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string keyLetters(const std::string& word) {
    std::string letters;
    for (char c : word) {
        if (c == '-' || c == '_' || c == ' ') continue;
        letters += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return letters;
}

std::vector<size_t> nearestWords(const std::string& word, const std::vector<std::string>& known) {
    std::string letters = keyLetters(word);
    std::vector<std::pair<size_t, size_t>> near;
    // A word far longer than any known one is near none; the distance is not worked out for it.
    if (letters.empty() || letters.size() > 40) return {};
    for (size_t i = 0; i < known.size(); ++i) {
        std::string theirs = keyLetters(known[i]);
        size_t distance = editDistance(letters, theirs);
        bool beginning = letters.size() >= 3 && theirs.compare(0, letters.size(), letters) == 0;
        if (beginning) distance = 0;
        if (distance <= std::max<size_t>(2, theirs.size() / 4)) near.push_back({distance, i});
    }
    // The three nearest, each the first of its distance among those left, so that words equally near keep their
    // order (a selection over a few words, smaller in the page than a sort).
    std::vector<size_t> nearest;
    while (nearest.size() < 3 && !near.empty()) {
        auto best = std::min_element(near.begin(), near.end(),
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
        nearest.push_back(best->second);
        near.erase(best);
    }
    return nearest;
}

std::string alternatives(const std::vector<std::string>& words) {
    std::string text;
    for (size_t i = 0; i < words.size(); ++i) text += (i == 0 ? "" : i + 1 == words.size() ? " or " : ", ") + words[i];
    return text;
}
