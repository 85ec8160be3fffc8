// Remote objects: handles of objects living in another process of the
// program, driven through the remote-object protocol, and the two server
// calls a method called from a peer may make.
//
// Every client call is one exchange on a connection of its own and blocks its
// thread until the reply has arrived; on the main thread, requests from peers
// keep being served meanwhile (those flagged with bit 0 wait until after the
// call). Failures answer -1 (or null); nothing is posted.
#pragma once

#include "qor/qor_types.h"

QOR_BEGIN_C

// The handle of a remote object: the server's URL and the id it gave the object.
typedef struct _remoteobject {
    t_object ob;
    t_symbol* url;
    t_atom_long remote_id;
} t_remoteobject;

// URLs: "qorremote://HOST:PORT" for TCP, a bare socket name (optionally after
// "qorremote://") for the local socket /tmp/com.yutbek.<euid>/<name>.
// The last two arguments of each call are an optional request body (length
// and bytes, 0 and null for none); the _flags forms send the flags value in
// front of them. Handles are freed with object_free, which also frees the
// remote object made for them.
QOR_API t_remoteobject* remote_object_new_typed(const char* url, t_symbol* name_space, t_symbol* classname, long ac,
                                                t_atom* av, long bodylength, const char* body);
QOR_API t_remoteobject* remote_object_new_typed_flags(const char* url, t_symbol* name_space, t_symbol* classname,
                                                      long ac, t_atom* av, t_atom_long flags, long bodylength,
                                                      const char* body);
QOR_API t_remoteobject* remote_object_get(const char* url, t_symbol* name, long bodylength, const char* body);
QOR_API t_remoteobject* remote_object_get_flags(const char* url, t_symbol* name, t_atom_long flags, long bodylength,
                                                const char* body);
// The result atom (may be null) receives the method's result: a copy of an
// atom, or a new object (the caller's to free) when the method answered one.
QOR_API t_errorcode remote_object_method_typed(t_remoteobject* x, t_symbol* s, long ac, t_atom* av, t_atom* rv,
                                               long bodylength, const char* body);
QOR_API t_errorcode remote_object_method_typed_flags(t_remoteobject* x, t_symbol* s, long ac, t_atom* av, t_atom* rv,
                                                     t_atom_long flags, long bodylength, const char* body);
QOR_API t_errorcode remote_object_attr_setvalueof(t_remoteobject* x, t_symbol* attrname, long ac, t_atom* av,
                                                  long bodylength, const char* body);
QOR_API t_errorcode remote_object_attr_setvalueof_flags(t_remoteobject* x, t_symbol* attrname, long ac, t_atom* av,
                                                        t_atom_long flags, long bodylength, const char* body);
// *av is a new array the caller frees with sysmem_freeptr (null when no values came).
QOR_API t_errorcode remote_object_attr_getvalueof(t_remoteobject* x, t_symbol* attrname, long* ac, t_atom** av,
                                                  long bodylength, const char* body);
QOR_API t_errorcode remote_object_attr_getvalueof_flags(t_remoteobject* x, t_symbol* attrname, long* ac, t_atom** av,
                                                        t_atom_long flags, long bodylength, const char* body);

// While a request from a peer is being served (inside the called method): its
// body's length and bytes (valid until the method returns; NUL-ended), 0;
// otherwise both cleared and -1. Either pointer null: -1.
QOR_API t_errorcode qorserver_getcontent(long* bodylength, char** body);
// The URL of this process's peer, starting the server first when the command
// line asks for one ("/sms PORT"); null when there is none.
QOR_API t_symbol* qorserver_getremoteurl(void);

QOR_END_C
