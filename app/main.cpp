// The Qor executable's entry point: installs the factory of the toolkit
// application and hands the process arguments to the toolkit's main routine.
#include "QorApplication.h"

static juce::JUCEApplicationBase* createQorApplication()
{
    return new QorApplication();
}

int main(int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &createQorApplication;
    return juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
}
