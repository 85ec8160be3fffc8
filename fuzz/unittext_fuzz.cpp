// Parameter unit text from arbitrary bytes: the input is used as a Custom
// units format (through the "sprintf" box), as typed text in every unit style
// and as a note name. Nothing may crash, loop or write past a buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "parameter/param_object.h"
#include "qor/qor.h"
#include "sprintf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::InputScope scope;
    sprintf_class_init();
    std::string text(reinterpret_cast<const char*>(data), size < 2048 ? size : 2048);
    for (char& c : text)
        if (c == '\0')
            c = ' ';
    t_param_object p{};
    param_object_setdefaults(&p);
    p.parameter_mmin = -1e9;
    p.parameter_mmax = 1e9;
    p.parameter_units = gensym(text.c_str());
    char small[7];
    char big[256];
    for (int32_t style = 0; style <= 10; ++style) {
        p.parameter_unitstyle = style;
        double v = 0;
        param_object_parameter_stringtovalue(&p, &v, text.c_str());
        param_object_parameter_valuetostring(&p, small, sizeof small, v);
        param_object_parameter_valuetostring(&p, big, sizeof big, 123.456);
    }
    param_object_parameter_note2num(text.c_str());
    // the reader by hand finds what the value pattern finds
    std::string a = text.substr(0, 1000), b = a;
    double va = 0, vb = 0;
    char ua[4] = "", ub[4] = "";
    param_object_get_value_and_unit(a.data(), &va, ua);
    param_object_get_value_and_unit_regex(b.data(), &vb, ub);
    if (std::strcmp(ua, ub) != 0 || (va != vb && !(va != va && vb != vb)))
        std::abort();
    return 0;
}
