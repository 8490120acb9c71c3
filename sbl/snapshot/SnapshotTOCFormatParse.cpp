// The parse of a local table file into the table. The file comes back from a storage system
// and is outside input: it is parsed without network access, without loading any DTD and
// without substituting entities, and a document that declares a document type is refused
// outright (the format has none), so no entity of the file can reach another file, a network
// peer, or blow up in memory. Predefined and character references are still resolved, so
// "&amp;" reads back as "&". libxml2's own limits stay on (no huge mode): a text of more than
// its limit or nesting deeper than its limit refuses the file.
#include <cstdlib>
#include <string>

#include <libxml/parser.h>

#include "common/crbl_errors.h"
#include "log/trace.h"
#include "sbl/core/Operation.h"
#include "sbl/core/ParseNames.h"
#include "sbl/core/sblconfig.h"
#include "sbl/snapshot/SnapshotTOC.h"

#define TOC_TRACE(level, ...) CrblTrace(level, CRBL_SBL, SBL_SNAPSHOTTOC, __VA_ARGS__)

namespace {

constexpr int kParseFailed =
    CRBL_LAYERED_CODE(CRBL_SBL, SBL_SNAPSHOTTOC, CRBL_ERROR_STOC_PARSE_FAILED);

constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// Called by the parser at "<!DOCTYPE", before anything of an internal subset is read: marks
// the document refused and stops the parse there.
void refuseDocType(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
    *static_cast<bool*>(ctxt->_private) = true;
    xmlStopParser(ctxt);
}

// libxml2 reports some refusals (a text over its limit) through its generic error channel,
// which writes to stderr; the refusal is ours to report.
void silent(void*, const char*, ...) {}

// The document of the file at path, or of text when given; null when it is not well-formed or
// declares a document type.
xmlDocPtr readDocument(const char* path, const std::string* text, bool& docTypeSeen) {
    docTypeSeen = false;
    // The parser's own start-up is not safe to race; the first caller does it.
    static const bool parserReady = (xmlInitParser(), true);
    (void)parserReady;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (ctxt == nullptr) return nullptr;
    ctxt->_private = &docTypeSeen;
    ctxt->sax->internalSubset = refuseDocType;
    // The channel is the thread's own; it is put back as it was.
    xmlGenericErrorFunc savedHandler = xmlGenericError;
    void* savedContext = xmlGenericErrorContext;
    xmlSetGenericErrorFunc(nullptr, silent);
    xmlDocPtr doc = text != nullptr
                        ? xmlCtxtReadMemory(ctxt, text->data(), static_cast<int>(text->size()),
                                            nullptr, nullptr, kParseOptions)
                        : xmlCtxtReadFile(ctxt, path, nullptr, kParseOptions);
    xmlSetGenericErrorFunc(savedContext, savedHandler);
    const bool wellFormed = ctxt->wellFormed != 0 && ctxt->errNo == XML_ERR_OK;
    xmlFreeParserCtxt(ctxt);
    if (doc != nullptr &&
        (docTypeSeen || !wellFormed || doc->intSubset != nullptr || doc->extSubset != nullptr)) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    return doc;
}

bool named(xmlNodePtr node, const char* name) {
    return xmlStrEqual(node->name, reinterpret_cast<const xmlChar*>(name)) != 0;
}

}  // namespace

int SnapshotTOC::parseSTOCFile(const char* path) {
    return parseSTOCSource(path, nullptr);
}

int SnapshotTOC::parseSTOCText(const std::string& text, const std::string& name) {
    return parseSTOCSource(name.c_str(), &text);
}

int SnapshotTOC::parseSTOCSource(const char* path, const std::string* text) {
    const std::string snapName = stocReportName();
    Operation* operation = getOperation();
    auto refuse = [&](int messageNumber) {
        if (operation != nullptr)
            operation->reportError(snapName, "SnapshotTOC", kParseFailed, CRBL_COMMANDERROR_LEVEL,
                                   messageNumber, "snapshot %s -- failed to parse STOC\n",
                                   snapName.c_str());
        return kParseFailed;
    };
    // The disk groups are read anew; the other sections replace their lists when read.
    stocFreeList(m_STOC.dg_info);

    bool docTypeSeen = false;
    xmlDocPtr doc = readDocument(path, text, docTypeSeen);
    if (doc == nullptr) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapshotTOC::parseSTOCFile: %s: %s\n", path,
                  docTypeSeen ? "document type refused" : "not parsed");
        return refuse(1079);
    }
    xmlNodePtr root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
        xmlFreeDoc(doc);
        return refuse(1080);
    }
    if (!named(root, "stoc")) {
        TOC_TRACE(CRBL_COMMANDERROR_LEVEL, "SnapshotTOC::parseSTOCFile: root element is %s\n",
                  reinterpret_cast<const char*>(root->name));
        xmlFreeDoc(doc);
        return refuse(1081);
    }
    int ret = parseSTOCSections(doc, root);
    xmlFreeDoc(doc);
    if (ret != 0) return ret;

    // A storage system that moved to a new address is named by its new one.
    if (m_STOC.snap_filervol_name != nullptr && m_STOC.snap_filervol_name[0] != '\0') {
        std::string filerName, volPath, newName;
        if (ParseNames::parseFilerName(m_STOC.snap_filervol_name, filerName, volPath) == 0 &&
            getMatchingIpAddress(filerName, newName) == 0 && !newName.empty()) {
            const std::string renamed = newName + ":" + volPath;
            if (!stocSetText(m_STOC.snap_filervol_name, renamed.c_str())) return stocNoMemory();
        }
    }
    return 0;
}

int SnapshotTOC::parseSTOCSections(xmlDocPtr doc, xmlNodePtr root) {
    for (xmlNodePtr child = root->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) continue;
        int ret = 0;
        if (named(child, "general-info")) {
            ret = parseSTOC_geninfo(doc, child, m_STOC);
        } else if (named(child, "dg-info")) {
            ret = parseSTOC_dginfo(doc, child);
        } else if (named(child, "basedevice-info")) {
            ret = parseSTOC_basedevices(doc, child);
        } else if (named(child, "nfs-info")) {
            ret = parseSTOC_allnfs(doc, child);
        }
        if (ret != 0) return ret;
    }
    return 0;
}
