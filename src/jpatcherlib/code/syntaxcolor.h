// Syntax colouring shared by the code tokenisers: the one colour table indexed
// by token class, and the token class numbers every tokeniser reports.
// Main thread (the code editor's painting); the table is constant.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include "qor/qor_syntax.h"

// Token classes, the same number for the same kind of token in every language.
enum e_syntax_class {
    SYNTAX_ERROR = 0,
    SYNTAX_COMMENT = 1,
    SYNTAX_KEYWORD = 2,
    SYNTAX_IDENTIFIER = 3,
    SYNTAX_INTEGER = 4,
    SYNTAX_FLOAT = 5,
    SYNTAX_STRING = 6,
    SYNTAX_OPERATOR = 7,
    SYNTAX_BRACKET = 8,
    SYNTAX_PUNCTUATION = 9,
    SYNTAX_COREFUNCTION = 10,
    SYNTAX_USERFUNCTION = 11,   // the language's object or user functions
    SYNTAX_CONSTANT = 12,       // named constants (the expression language only)
    SYNTAX_NUMCLASSES = 13
};

// The colour of a token class; opaque black for any index outside 0..12.
juce::Colour syntax_getcolor(long index) noexcept;
