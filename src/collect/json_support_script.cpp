/*
 * Supplies the JavaScript text that a document's engine runs once before the first request that
 * needs it. The script first defines the global get__count. Then, inside a strict-mode function,
 * it adds JSON.stringify and JSON.parse only where the engine lacks them. Where Date has no
 * toJSON, it also adds toJSON to the Date, String, Number and Boolean prototypes. Last, it adds
 * toJSONString and parseJSON to Object.prototype by plain assignment, which makes both enumerable.
 * Every for-in over any value then sees those two names, so get__count starts its tally at -2.
 */
#include "collect/json_document.h"

namespace tk {

namespace {

// get__count counts an object's enumerable names less the two helper methods every object inherits.
const char kSupportScript[] =
    "function get__count(c){var i=-2;for(v in c)i++;return i}"
    "(function(){'use strict';"
    "var g=Function('return this')();"
    "if(typeof g.JSON!=='object'||g.JSON===null){g.JSON={};}"
    "var J=g.JSON;"
    "function esc(s){return '\"'+s.replace(/[\\\\\"\\u0000-\\u001f\\u2028\\u2029]/g,function(c){"
    "var m={'\\b':'\\\\b','\\t':'\\\\t','\\n':'\\\\n','\\f':'\\\\f','\\r':'\\\\r','\"':'\\\\\"','\\\\':'\\\\\\\\'};"
    "return m[c]||'\\\\u'+('0000'+c.charCodeAt(0).toString(16)).slice(-4);})+'\"';}"
    "if(typeof Date.prototype.toJSON!=='function'){Date.prototype.toJSON=function(){"
    "function p(n){return n<10?'0'+n:n;}return isFinite(this.valueOf())?this.getUTCFullYear()+'-'+p(this.getUTCMonth()+1)"
    "+'-'+p(this.getUTCDate())+'T'+p(this.getUTCHours())+':'+p(this.getUTCMinutes())+':'+p(this.getUTCSeconds())+'Z':null;};"
    "String.prototype.toJSON=Number.prototype.toJSON=Boolean.prototype.toJSON=function(){return this.valueOf();};}"
    "if(typeof J.stringify!=='function'){J.stringify=function(value,filter,indent){"
    "var gap=typeof indent==='number'?new Array(indent+1).join(' '):(typeof indent==='string'?indent:'');"
    "function str(key,holder,lead){var v=holder[key];"
    "if(v&&typeof v==='object'&&typeof v.toJSON==='function'){v=v.toJSON(key);}"
    "if(typeof filter==='function'){v=filter.call(holder,key,v);}"
    "switch(typeof v){case 'string':return esc(v);case 'number':return isFinite(v)?String(v):'null';"
    "case 'boolean':return String(v);case 'object':if(!v){return 'null';}"
    "var inner=lead+gap,parts=[],i,k,s;"
    "if(Object.prototype.toString.call(v)==='[object Array]'){for(i=0;i<v.length;i++){parts.push(str(i,v,inner)||'null');}"
    "return parts.length===0?'[]':gap?'[\\n'+inner+parts.join(',\\n'+inner)+'\\n'+lead+']':'['+parts.join(',')+']';}"
    "for(k in v){if(Object.prototype.hasOwnProperty.call(v,k)){s=str(k,v,inner);if(s){parts.push(esc(k)+(gap?': ':':')+s);}}}"
    "return parts.length===0?'{}':gap?'{\\n'+inner+parts.join(',\\n'+inner)+'\\n'+lead+'}':'{'+parts.join(',')+'}';}"
    "return undefined;}"
    "return str('',{'':value},'');};}"
    "if(typeof J.parse!=='function'){J.parse=function(text,filter){"
    "var at=0,t=String(text);"
    "function fail(){throw new SyntaxError('JSON.parse');}"
    "function ws(){while(at<t.length&&' \\t\\n\\r'.indexOf(t.charAt(at))>=0){at++;}}"
    "function lit(w,v){if(t.substr(at,w.length)!==w){fail();}at+=w.length;return v;}"
    "function string(){var out='',c;at++;for(;;){if(at>=t.length){fail();}c=t.charAt(at++);"
    "if(c==='\"'){return out;}if(c==='\\\\'){c=t.charAt(at++);"
    "if(c==='u'){var h=t.substr(at,4);if(!/^[0-9a-fA-F]{4}$/.test(h)){fail();}out+=String.fromCharCode(parseInt(h,16));at+=4;}"
    "else{var e={'\"':'\"','\\\\':'\\\\','/':'/','b':'\\b','f':'\\f','n':'\\n','r':'\\r','t':'\\t'}[c];"
    "if(e===undefined){fail();}out+=e;}}else{out+=c;}}}"
    "function number(){var m=/^-?(0|[1-9]\\d*)(\\.\\d+)?([eE][+-]?\\d+)?/.exec(t.substr(at));if(!m){fail();}"
    "at+=m[0].length;return Number(m[0]);}"
    "function value(){ws();var c=t.charAt(at),r,k;"
    "if(c==='{'){at++;r={};ws();if(t.charAt(at)==='}'){at++;return r;}"
    "for(;;){ws();if(t.charAt(at)!=='\"'){fail();}k=string();ws();if(t.charAt(at++)!==':'){fail();}"
    "r[k]=value();ws();c=t.charAt(at++);if(c==='}'){return r;}if(c!==','){fail();}}}"
    "if(c==='['){at++;r=[];ws();if(t.charAt(at)===']'){at++;return r;}"
    "for(;;){r.push(value());ws();c=t.charAt(at++);if(c===']'){return r;}if(c!==','){fail();}}}"
    "if(c==='\"'){return string();}if(c==='t'){return lit('true',true);}if(c==='f'){return lit('false',false);}"
    "if(c==='n'){return lit('null',null);}return number();}"
    "function walk(holder,key){var k,v=holder[key];if(v&&typeof v==='object'){for(k in v){"
    "if(Object.prototype.hasOwnProperty.call(v,k)){var n=walk(v,k);if(n!==undefined){v[k]=n;}else{delete v[k];}}}}"
    "return filter.call(holder,key,v);}"
    "var result=value();ws();if(at<t.length){fail();}"
    "return typeof filter==='function'?walk({'':result},''):result;};}"
    "if(typeof Object.prototype.toJSONString!=='function'){"
    "Object.prototype.toJSONString=function(filter){return JSON.stringify(this,filter);};"
    "Object.prototype.parseJSON=function(filter){return JSON.parse(this,filter);};}"
    "}());";

} // namespace

const char* JsonSupportScript() { return kSupportScript; }

} // namespace tk
