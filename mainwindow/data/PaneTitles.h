#pragma once
// The titles of the main area's eight panes, by their "bpi" names. One table: the product
// configuration replaces titles in it, the page layout shows them and names the panes in its log.
#include <array>

#include <QString>

class TPaneTitles {
public:
    static constexpr int Count = 8;

    TPaneTitles();

    // The index of a pane title name ("bpiMovies" ... "bpiFeatureSet", compared exactly); -1 for
    // any other text.
    static int IndexOf(const QString &location);
    static QString Location(int index);
    static QString BuiltIn(int index);

    // The current title; "" for an index out of range.
    QString Title(int index) const;
    void SetTitle(int index, const QString &title);

private:
    std::array<QString, Count> fTitles;
};
