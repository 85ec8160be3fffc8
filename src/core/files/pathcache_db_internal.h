// What the file database's harvests share with its update: statements of any
// length, SQL literals, role ids and the metadata push.
#pragma once

#include <string>

#include "core/files/database.h"
#include "qor/qor_types.h"

namespace pathcache_detail {

// A statement of any length on the file database; failures are logged. 0
// without a database.
t_errorcode sql(t_db_result** result, const std::string& text);
// A value as an SQL literal.
std::string lit(const std::string& text);
// The database exists and is not being closed.
bool live();
// The role id of a role name; 0 when the role is not defined.
long roleid(const std::string& name);
// Stores one metadata entry at once (object name, role name, class, data).
void pushmetadata(const std::string& name, const std::string& role, const std::string& cls, const std::string& data);

// The harvests of one file's text: reference pages, tutorials and vignettes
// (XML), patchers, help files and code-generator files (JSON).
void harvest_xml(const char* file, short path, long object, const std::string& objname, const std::string& kind);
void harvest_json(const char* file, short path, long object, const std::string& objname, const std::string& kind);
// A docs row (title, kind, object): its content replaced, or the row made.
void addcontent(const std::string& title, const std::string& kind, long object, const std::string& content);

}  // namespace pathcache_detail
