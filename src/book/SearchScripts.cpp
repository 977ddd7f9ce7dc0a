#include "SearchScripts.h"

#include "PageEncoding.h"

namespace {

// Everything lives in one object of the page, __folionestSearch; the layer's element is
// created before the page's mutation observer exists, and later changes happen inside the
// shadow tree, which the observer does not see.
const char* const kLayerScript = R"JS((function(){
if(window.__folionestSearch)return;
var host=document.createElement("folionest-marks");
host.setAttribute("style","position:absolute;left:0;top:0;width:0;height:0;overflow:visible;pointer-events:none;z-index:2147483647;");
var root=host.attachShadow({mode:"closed"});
var style=document.createElement("style");
style.textContent=".m{position:absolute;background:rgba(255,214,0,.45);border-radius:2px}.m.c{background:rgba(255,140,0,.65);outline:1px solid rgba(200,90,0,.9)}@media print{.m{display:none}}";
root.appendChild(style);
var layer=document.createElement("div");
root.appendChild(layer);
document.documentElement.appendChild(host);
var INLINE={A:1,ABBR:1,B:1,BDI:1,BDO:1,BIG:1,CITE:1,CODE:1,DATA:1,DEL:1,DFN:1,EM:1,FONT:1,I:1,INS:1,KBD:1,MARK:1,NOBR:1,Q:1,S:1,SAMP:1,SMALL:1,SPAN:1,STRIKE:1,STRONG:1,SUB:1,SUP:1,TIME:1,TT:1,U:1,VAR:1};
var HIDDEN={HEAD:1,NOSCRIPT:1,SCRIPT:1,STYLE:1,TEMPLATE:1,TITLE:1};
var S={terms:[],matches:[],current:-1,pending:false};
function fold(ch){
var c=ch.charCodeAt(0);
if(c===13||c===10||c===0)return "";
if(c<33||(c>=127&&c<160)||/\s/.test(ch))return " ";
if(c<128)return c>=65&&c<=90?String.fromCharCode(c+32):ch;
return ch.toUpperCase().toLowerCase();
}
function collect(){
var t={text:"",node:[],from:[],to:[]};
function put(s,n,a,b){for(var k=0;k<s.length;k++){t.text+=s[k];t.node.push(n);t.from.push(a);t.to.push(b);}}
function blank(n,a,b){if(t.text.length&&t.text[t.text.length-1]!==" ")put(" ",n,a,b);}
function walk(el){
for(var n=el.firstChild;n;n=n.nextSibling){
if(n.nodeType===3){var d=n.data;
for(var i=0;i<d.length;i++){var len=1,c=d.charCodeAt(i);
if(c>=0xD800&&c<=0xDBFF&&i+1<d.length)len=2;
var f=fold(d.substr(i,len));
if(f===" ")blank(n,i,i+len);else put(f,n,i,i+len);
i+=len-1;}}
else if(n.nodeType===1&&!HIDDEN[n.tagName]){var inl=INLINE[n.tagName];
if(!inl)blank(null,0,0);walk(n);if(!inl)blank(null,0,0);}}}
if(document.body)walk(document.body);
return t;
}
function find(){
var t=collect(),m=[];
S.terms.forEach(function(term){
for(var at=t.text.indexOf(term);at>=0;at=t.text.indexOf(term,at+1)){
var e=at+term.length-1;
if(!t.node[at]||!t.node[e])continue;
var r=document.createRange();
try{r.setStart(t.node[at],t.from[at]);r.setEnd(t.node[e],t.to[e]);}catch(x){continue;}
m.push({at:at,range:r});}});
m.sort(function(a,b){return a.at-b.at;});
S.matches=m;
if(S.current>=m.length)S.current=m.length-1;
}
function draw(){
layer.textContent="";
var x=window.scrollX,y=window.scrollY;
S.matches.forEach(function(m,i){
var rects=m.range.getClientRects();
for(var k=0;k<rects.length;k++){var r=rects[k];
if(!r.width&&!r.height)continue;
var d=document.createElement("div");
d.className=i===S.current?"m c":"m";
d.style.left=(r.left+x)+"px";d.style.top=(r.top+y)+"px";
d.style.width=r.width+"px";d.style.height=r.height+"px";
layer.appendChild(d);}});
}
function scrollToCurrent(){
var m=S.matches[S.current];if(!m)return;
var r=m.range.getBoundingClientRect();
if(r.top<0||r.bottom>window.innerHeight||r.left<0||r.right>window.innerWidth)
window.scrollBy(r.left<0||r.right>window.innerWidth?r.left-window.innerWidth/3:0,r.top-window.innerHeight/3);
}
function later(){
if(S.pending||!S.terms.length)return;
S.pending=true;
requestAnimationFrame(function(){S.pending=false;find();draw();});
}
S.show=function(terms,reveal){
S.terms=terms;S.current=terms.length?0:-1;find();
if(!S.matches.length)S.current=-1;
draw();if(reveal)scrollToCurrent();
alert("search_marks:"+S.matches.length);
};
S.step=function(d){
var n=S.matches.length;
if(n){S.current=((S.current<0?(d>0?-1:0):S.current)+d+n)%n;draw();scrollToCurrent();}
alert("search_mark:"+(S.current+1)+"/"+n);
};
window.addEventListener("resize",later);
document.addEventListener("input",later);
window.__folionestSearch=S;
})();)JS";

} // namespace

QString ScriptMarkLayer() {
    return QString::fromUtf8(kLayerScript);
}

QString WithoutMarkLayer(const QString& pageText) {
    const qsizetype open = pageText.lastIndexOf(QLatin1String("<folionest-marks"));
    if (open < 0)
        return pageText;
    const QLatin1String closeTag("</folionest-marks>");
    const qsizetype close = pageText.indexOf(closeTag, open);
    if (close < 0)
        return pageText;
    QString text = pageText;
    text.remove(open, close + closeTag.size() - open);
    return text;
}

QString ScriptMarkMatches(const std::vector<std::u16string>& terms, bool reveal) {
    QString list;
    for (const std::u16string& t : terms) {
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += JsString(QString::fromStdU16String(t));
    }
    return QStringLiteral("window.__folionestSearch&&window.__folionestSearch.show([%1],%2);")
        .arg(list, reveal ? QStringLiteral("true") : QStringLiteral("false"));
}

QString ScriptStepMark(int step) {
    return QStringLiteral("window.__folionestSearch&&window.__folionestSearch.step(%1);")
        .arg(step < 0 ? -1 : 1);
}

QString ScriptOpenNode(qint64 id) {
    return QStringLiteral("$(\"#tree\").jstree(\"open_node\", \"%1\", false, false);").arg(id);
}
