#pragma once

#include <QString>

#include <string>
#include <vector>

// The scripts that mark a search's matches in the memo page. The marks are drawn in a layer
// of their own (a closed shadow tree of an element after the body), so the memo's markup, what
// the page stores and the change mark stay as they are. The page finds the matches itself in
// the text a reader sees, by the same rules as the search (inline elements join words, other
// elements part them, white space runs are one blank, case folded).

// Sets up the layer; runs at every load of the memo page before changes are observed.
QString ScriptMarkLayer();
// The page text without the marks' layer element (it follows the body), for writing the page
// out as a file.
QString WithoutMarkLayer(const QString& pageText);
// Marks every match of the terms (case folded, as the search has them) and makes the first
// current, scrolling to it when reveal is set; no terms clears the marks. The page answers with an
// alert "search_marks:<count>".
QString ScriptMarkMatches(const std::vector<std::u16string>& terms, bool reveal);
// Makes the next (step 1) or previous (step -1) match current and scrolls to it; the page
// answers "search_mark:<current, from 1>/<count>".
QString ScriptStepMark(int step);

// Tree page: opens a memo's node without animation (so its children can be shown).
QString ScriptOpenNode(qint64 id);
