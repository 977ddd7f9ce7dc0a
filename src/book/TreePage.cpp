#include "TreePage.h"

#include "PageEncoding.h"
#include "Utils.h"

QString TreeCommandKey(TTreeCommand c) {
    static const char* const keys[] = {"createsibling", "createchild", "rename2",    "delete2",
                                       "moveup",        "movedown",    "moveparent", "movechild"};
    return QString::fromLatin1(keys[int(c)]);
}

QString TreeCommandText(TTreeCommand c) {
    static const char* const texts[] = {"createsibling", "createchild", "rename",     "delete",
                                        "moveup",        "movedown",    "moveparent", "movechild"};
    return QString::fromLatin1(texts[int(c)]);
}

namespace {

// EscapeHtml, appended in place: the list of a large book escapes every name
// once, and most names need nothing escaped, so plain runs go in whole.
void AppendEscaped(QString& out, const QString& text) {
    const QChar* run = text.constData();
    const QChar* const end = run + text.size();
    for (const QChar* c = run; c != end; ++c) {
        QLatin1StringView entity;
        switch (c->unicode()) {
        case '&':
            entity = QLatin1StringView("&amp;");
            break;
        case '<':
            entity = QLatin1StringView("&lt;");
            break;
        case '>':
            entity = QLatin1StringView("&gt;");
            break;
        case '"':
            entity = QLatin1StringView("&quot;");
            break;
        case '\'':
            entity = QLatin1StringView("&apos;");
            break;
        default:
            continue;
        }
        out.append(run, c - run);
        out += entity;
        run = c + 1;
    }
    out.append(run, end - run);
}

void AppendNumber(QString& out, qint64 n) {
    char buf[24];
    int i = sizeof buf;
    const bool negative = n < 0;
    quint64 v = negative ? quint64(0) - quint64(n) : quint64(n);
    do {
        buf[--i] = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative)
        buf[--i] = '-';
    out += QLatin1String(buf + i, qsizetype(sizeof buf) - i);
}

// jsTree redraws a whole sibling group for a move inside it and for a create or
// delete in it, and the whole tree when the group is the top level: in a large book
// every such step would draw thousands of rows again. This keeps jsTree's own
// operations (model, checks, events in their order) and, at the moment jsTree
// would redraw, moves the one row, draws the one new row or removes the one gone,
// redrawing only the neighbours whose "last" mark changes. What ends up drawn is
// what jsTree's full redraw draws; anything off the common path (moves between
// parents, groups that are not drawn, a redraw already pending) takes the plain
// call. It relies on jsTree 3.3's instance internals (_model, redraw, redraw_node),
// which the tests pin against a full redraw.
// clang-format off
const char kTreeRedrawScript[] =
    "(function(t){"
      "var root=$.jstree.root,move=t.move_node,create=t.create_node,remove=t.delete_node;"
      "function settled(){return !t._model.force_full_redraw&&!t._model.changed.length;}"
      "function group(p){"
        "if(p.id===root)return t.get_container_ul()[0]||null;"
        "if(!p.state.opened||!p.state.loaded||!p.children.length)return null;"
        "var e=t.get_node(p,true);"
        "return e&&e.length?e.children('.jstree-children')[0]||null:null;}"
      "function row(n){var e=t.get_node(n,true);return e&&e.length?e[0]:null;}"
      "function fixLast(g,rows){"
        "for(var i=0;i<rows.length;i++){"
          "var r=rows[i];"
          "if(r&&r.parentNode===g&&"
             "r.classList.contains('jstree-last')!==(r===g.lastElementChild))"
            "t.redraw_node(r.id,false);}}"
      "function refocus(fe){"
        "if(fe===null||!t.settings.core.restore_focus)return;"
        "var e=t.get_node(fe,true);"
        "if(!e||!e.length)t._data.core.focused=null;"
        "else if(e.children('.jstree-anchor')[0]!==document.activeElement)"
          "e.children('.jstree-anchor').trigger('focus');}"
      "function around(pos){return /^(before|after)$/.test(String(pos));}"
      "t.move_node=function(obj,par,pos){"
        "var one=Array.isArray(obj)?(obj.length===1?obj[0]:null):obj,"
            "n=one&&t.get_node(one),p=t.get_node(par),g,li;"
        "if(!n||!p||n.parent!==p.id||around(pos)||arguments[6]&&arguments[6]!==t||"
           "!settled()||!t.is_loaded(p)||!(g=group(p))||!(li=row(n))||li.parentNode!==g)"
          "return move.apply(this,arguments);"
        "var redraw=t.redraw,last=g.lastElementChild;"
        "t.redraw=function(){"
          "t.redraw=redraw;"
          "var fe=t._data.core.focused,c=p.children,i=$.inArray(n.id,c),"
              "next=i+1<c.length?row(c[i+1]):null;"
          "if(i<0||i+1<c.length&&(!next||next.parentNode!==g))"
            "return redraw.apply(t,arguments);"
          "t._model.changed=[];t._model.force_full_redraw=false;"
          "g.insertBefore(li,next);"
          "fixLast(g,[last,li,g.lastElementChild]);"
          "refocus(fe);"
          "t.trigger('redraw',{'nodes':[p.id]});};"
        "try{return move.apply(this,arguments);}finally{t.redraw=redraw;}};"
      "t.create_node=function(par,node,pos){"
        "var p=t.get_node(par===null?root:par),g;"
        "if(!p||around(pos)||!settled()||!t.is_loaded(p)||!(g=group(p)))"
          "return create.apply(this,arguments);"
        "var redraw_node=t.redraw_node,old=p.children,last=g.lastElementChild;"
        "t.redraw_node=function(obj){"
          "if(t.get_node(obj)!==p)return redraw_node.apply(t,arguments);"
          "t.redraw_node=redraw_node;"
          "var fe=t._data.core.focused,c=p.children,i=0,r=null;"
          "while(i<old.length&&c[i]===old[i])i++;"
          "if(c.length===old.length+1)r=redraw_node.call(t,c[i],true);"
          "if(!r||r.parentNode!==g)return redraw_node.apply(t,arguments);"
          "fixLast(g,[last]);"
          "if(p.id===root)refocus(fe);"
          "return r;};"
        "try{return create.apply(this,arguments);}finally{t.redraw_node=redraw_node;}};"
      "t.delete_node=function(obj){"
        "var n=Array.isArray(obj)?null:t.get_node(obj),p=n&&t.get_node(n.parent),g,li;"
        "if(!n||!p||p.children.length<2||!settled()||!(g=group(p))||!(li=row(n))||"
           "li.parentNode!==g)"
          "return remove.apply(this,arguments);"
        "var redraw_node=t.redraw_node;"
        "t.redraw_node=function(o){"
          "if(t.get_node(o)!==p)return redraw_node.apply(t,arguments);"
          "t.redraw_node=redraw_node;"
          "var fe=t._data.core.focused;"
          "g.removeChild(li);"
          "fixLast(g,[g.lastElementChild]);"
          "if(p.id===root)refocus(fe);"
          "return true;};"
        "try{return remove.apply(this,arguments);}finally{t.redraw_node=redraw_node;}};"
    "})($('#tree').jstree(true));";
// clang-format on

} // namespace

// Walking down from the top cannot meet a cycle of a damaged book: a memo on a
// cycle never leads up to the top level, so it is never reached from there. The
// walk keeps its own stack, so a very deep tree cannot exhaust the thread's.
void AppendMemoList(const TMemoTree& tree, qint64 parent, QString& out) {
    using TSlot = TMemoTree::TSlot;
    struct TLevel {
        const std::vector<TSlot>* Children;
        size_t Next;
    };
    const std::vector<TSlot>& top = tree.ChildSlots(parent);
    if (top.empty())
        return;
    std::vector<TLevel> stack{{&top, 0}};
    out += QLatin1String("<ul>");
    while (!stack.empty()) {
        TLevel& level = stack.back();
        if (level.Next == level.Children->size()) {
            stack.pop_back();
            out += QLatin1String("</ul>");
            if (!stack.empty())
                out += QLatin1String("</li>");
            continue;
        }
        const TMemoTree::TNode& n = tree.At((*level.Children)[level.Next++]);
        if (n.Exp) {
            out += QLatin1String("<li data-jstree='{\"opened\":true}' id=\"");
            AppendNumber(out, n.Id);
            out += QLatin1String("\">");
        } else {
            out += QLatin1String("<li id=");
            AppendNumber(out, n.Id);
            out += QLatin1Char('>');
        }
        AppendEscaped(out, n.Name);
        if (n.ChildSlots.empty()) {
            out += QLatin1String("</li>");
        } else {
            out += QLatin1String("<ul>");
            stack.push_back({&n.ChildSlots, 0}); // invalidates `level`
        }
    }
}

QString BuildTreePage(const TMemoTree& tree, const TTreePageOptions& o) {
    QString p;
    p.reserve(o.Style.size() + o.Jquery.size() + o.TreeJs.size() + 4096 + tree.Count() * 64);
    p += QLatin1String("<!DOCTYPE html><html><head><meta http-equiv=\"Content-Type\" "
                       "content=\"text/html; charset=utf-8\" /><style>");
    p += o.Style;
    p += QLatin1String("*,*:before,*:after{box-sizing:border-box !important;-webkit-user-select:"
                       "none;}html{margin:0;padding:5px 5px;}body{margin:0;padding:0;");
    p += QLatin1String("font-family:") + CssString(o.FontName) + QLatin1String(";font-size:") +
         QString::number(o.FontSizePt) + QLatin1String("pt;");
    p += QLatin1String("image-rendering:high-quality;font-smoothing:always;text-rendering:"
                       "geometricPrecision;color-scheme:light dark;}");
    p += QLatin1String(".jstree-default .jstree-themeicon{background-position:-102px -69px}"
                       "</style><script>");
    p += o.Jquery;
    p += o.TreeJs;
    p += QLatin1String("</script></head><body>");
    p += QLatin1String("<div class=\"jstree-default\" style=\"white-space:nowrap\"><div "
                       "class=\"jstree-icon\" style=\"background-position:-132px "
                       "-69px;vertical-align:middle\"></div>");
    AppendEscaped(p, o.BookName);
    p += QLatin1String("</div><div id=\"tree\" style=\"display:none\">");
    AppendMemoList(tree, 0, p);
    p += QLatin1String("</div><script>");
    p += QLatin1String(
        "$(\"#tree\").on(\"select_node.jstree\", function(e, data) {"
        "alert(\"select_node:\" + data.node.id);"
        "}).on(\"open_node.jstree\", function(e, data) {"
        "alert(\"open_node:\" + data.node.id);"
        "}).on(\"close_node.jstree\", function(e, data) {"
        "alert(\"close_node:\" + data.node.id);"
        "}).on(\"move_node.jstree\", function(e, data) {"
        "alert(\"move_node:\" + data.node.id + \",\" + data.parent + \",\" + data.old_parent + "
        "\",\" + data.position + \",\" + data.old_position);"
        "}).on(\"ready.jstree\", function(e, data) {"
        "$(\"#tree\").show();"
        "alert(\"ready\");");
    // The book knows no copies and no names typed into the tree itself: the control's own
    // inline editor and its copy are refused, F2 asks for the book's Rename (on the selected
    // memo only, which is the one Rename works on), and a drag with Ctrl held moves.
    p += QLatin1String("}).jstree({\"core\":{\"check_callback\":function(op){return "
                       "op!==\"copy_node\"&&op!==\"edit\";},\"multiple\":false,"
                       "\"animation\":100,\"keyboard\":{\"f2\":function(e){e.preventDefault();");
    if (o.Writable)
        p +=
            QLatin1String("if(this.is_selected(e.currentTarget)){setTimeout(function() {alert(\"") +
            TreeCommandText(TTreeCommand::Rename) + QLatin1String("\");}, 1);}");
    p += QLatin1String("}}},");
    if (o.Writable) {
        p += QLatin1String("\"plugins\":[\"dnd\",\"contextmenu\"],\"dnd\":{\"copy\":false},"
                           "\"contextmenu\":{\"items\":"
                           "function(node){var items = $.jstree.defaults.contextmenu.items();");
        for (int i = 0; i < kTreeCommandCount; ++i) {
            const auto c = TTreeCommand(i);
            const QString item = QLatin1String("items.") + TreeCommandKey(c);
            p += item + QLatin1String(" = {};");
            // The menu writes its label into the page as markup.
            p += item + QLatin1String(".label = ") + JsString(EscapeHtml(o.Menu[size_t(i)].Label)) +
                 QLatin1Char(';');
            p += item + QLatin1String(".icon = ") + JsString(o.Menu[size_t(i)].IconUri) +
                 QLatin1Char(';');
            if (c == TTreeCommand::Delete)
                p += item + QLatin1String(".separator_after = true;");
            p += item + QLatin1String(".action = function(data){setTimeout(function() {alert(\"") +
                 TreeCommandText(c) + QLatin1String("\");}, 1);};");
        }
        p += QLatin1String("items.create = false;items.rename = false;items.remove = false;"
                           "items.ccp = false;return items;}}");
    }
    p += QLatin1String("});");
    p += TreeRedrawScript();
    p += QLatin1String("</script></body></html>");
    return p;
}

QLatin1StringView TreeRedrawScript() {
    return QLatin1StringView(kTreeRedrawScript, sizeof kTreeRedrawScript - 1);
}

// ---------------------------------------------------------------------------------

QString NodeRef(qint64 id) {
    return id == 0 ? QStringLiteral("#") : QString::number(id);
}

QString ScriptCreateNode(qint64 parent, qint64 id, const QString& name, qint64 position) {
    // The name goes in as a proper string literal of its escaped text, so a name
    // ending in a backslash cannot break the script.
    return QStringLiteral("$(\"#tree\").jstree(\"create_node\", \"%1\", "
                          "{\"id\":\"%2\",\"text\":%3,\"selected\":\"true\"}, \"%4\");")
        .arg(NodeRef(parent), QString::number(id), JsString(EscapeHtml(name)),
             QString::number(position));
}

QString ScriptDeselectAll() {
    return QStringLiteral("$(\"#tree\").jstree().deselect_all(true);");
}

QString ScriptSelectNode(qint64 id) {
    return QStringLiteral("$(\"#tree\").jstree(\"select_node\", \"%1\");").arg(id);
}

QString ScriptSelectNodeSilently(qint64 id) {
    return QStringLiteral("$(\"#tree\").jstree(\"select_node\", \"%1\", true);").arg(id);
}

QString ScriptScrollIntoView(qint64 id) {
    // The row's link, not its list item: an open memo's item holds its whole group, and
    // centring a group taller than the view scrolls the memo's own row out of sight.
    return QStringLiteral("document.getElementById(\"%1_anchor\").scrollIntoView({block:\"center\","
                          "inline:\"center\"});")
        .arg(id);
}

QString ScriptRenameNode(qint64 id, const QString& name) {
    return QStringLiteral("$(\"#tree\").jstree(\"rename_node\", \"%1\", %2);")
        .arg(QString::number(id), JsString(EscapeHtml(name)));
}

QString ScriptDeleteNode(qint64 id) {
    return QStringLiteral("$(\"#tree\").jstree(\"delete_node\", \"%1\");").arg(id);
}

QString ScriptMoveNode(qint64 id, qint64 parent, qint64 position) {
    return QStringLiteral("$(\"#tree\").jstree(\"move_node\", \"%1\", \"%2\", \"%3\");")
        .arg(id)
        .arg(NodeRef(parent))
        .arg(position);
}
