/*
 * Reads a VST3 bundle's factory and parameter details by loading its Linux x86-64 shared object
 * directly instead of through JUCE. readVst3ModuleInfo calls ModuleEntry, lists the classes
 * through IPluginFactory2 and passes the first audio module class to readParameters.
 * readParameters creates that class's component and edit controller, connects them, reads every
 * parameter and tears them down. Interface references live in Ref objects inside a scope that
 * closes before ModuleExit, so none is released after the module has been told to exit.
 */
#include "Vst3ModuleInfo.h"

// The SDK headers are compiled with these warnings silenced.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wzero-as-null-pointer-constant", "-Wsign-conversion", "-Wpedantic")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstmessage.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace tarnwell::host
{
namespace
{
using namespace Steinberg;

// Holds one reference to an interface and releases it when it goes.
template <typename Interface>
class Ref
{
public:
    Ref() = default;
    // The pointer is adopted, not add-ref'd: it must already carry the reference this object will
    // release.
    explicit Ref (Interface* adopted) : object (adopted) {}
    Ref (const Ref&) = delete;
    Ref& operator= (const Ref&) = delete;
    ~Ref() { if (object != nullptr) object->release(); }

    template <typename Other>
    Ref<Other> query (const TUID iid) const
    {
        void* result = nullptr;
        // queryInterface adds a reference on success, which the returned Ref adopts; a failed
        // query, or an empty Ref, gives an empty result.
        if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
            return Ref<Other> {};
        return Ref<Other> { static_cast<Other*> (result) };
    }

    Interface* operator->() const { return object; }
    Interface* get() const { return object; }
    explicit operator bool() const { return object != nullptr; }

private:
    Interface* object = nullptr;
};

juce::String fromUtf16 (const Vst::String128 text)
{
    // String128 is a null-terminated UTF-16 array, so it can be read directly as JUCE's UTF-16
    // text.
    return juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (text)));
}

juce::File moduleBinary (const juce::File& bundle)
{
    // Only the bundle's x86_64-linux binary is looked for, named after the bundle without its
    // extension.
    return bundle.getChildFile ("Contents").getChildFile ("x86_64-linux")
                 .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
}

std::vector<Vst3ParameterInfo> readParameters (IPluginFactory& factory, const TUID componentId, juce::String& error)
{
    void* raw = nullptr;
    if (factory.createInstance (componentId, Vst::IComponent_iid, &raw) != kResultOk)
    {
        error = "the factory made no component";
        return {};
    }

    Ref<Vst::IComponent> component { static_cast<Vst::IComponent*> (raw) };
    // Initialised without a host context, since only the controller class ID and the parameters
    // are needed.
    component->initialize (nullptr);

    TUID controllerId {};
    component->getControllerClassId (controllerId);
    raw = nullptr;

    if (factory.createInstance (controllerId, Vst::IEditController_iid, &raw) != kResultOk)
    {
        // The component is terminated here; its Ref releases it on return.
        component->terminate();
        error = "the factory made no edit controller";
        return {};
    }

    Ref<Vst::IEditController> controller { static_cast<Vst::IEditController*> (raw) };
    controller->initialize (nullptr);

    auto componentPoint = component.query<Vst::IConnectionPoint> (Vst::IConnectionPoint_iid);
    auto controllerPoint = controller.query<Vst::IConnectionPoint> (Vst::IConnectionPoint_iid);

    // Connected both ways, as a host does, but only when both sides offer connection points.
    if (componentPoint && controllerPoint)
    {
        componentPoint->connect (controllerPoint.get());
        controllerPoint->connect (componentPoint.get());
    }

    std::vector<Vst3ParameterInfo> parameters;

    for (int32 index = 0; index < controller->getParameterCount(); ++index)
    {
        Vst::ParameterInfo info {};
        controller->getParameterInfo (index, info);
        parameters.push_back ({ info.id, fromUtf16 (info.title), fromUtf16 (info.shortTitle), fromUtf16 (info.units),
                                static_cast<int> (info.stepCount), info.defaultNormalizedValue, info.flags });
    }

    // Torn down in reverse order: disconnect first, then terminate the controller before the
    // component.
    if (componentPoint && controllerPoint)
    {
        controllerPoint->disconnect (componentPoint.get());
        componentPoint->disconnect (controllerPoint.get());
    }

    controller->terminate();
    component->terminate();
    return parameters;
}
} // namespace

std::optional<Vst3ModuleInfo> readVst3ModuleInfo (const juce::File& bundle, juce::String& error)
{
    juce::DynamicLibrary library;

    if (! library.open (moduleBinary (bundle).getFullPathName()))
    {
        error = "cannot open " + moduleBinary (bundle).getFullPathName();
        return std::nullopt;
    }

    using EntryProc = bool (*) (void*);
    using ExitProc = bool (*)();
    auto moduleEntry = reinterpret_cast<EntryProc> (library.getFunction ("ModuleEntry"));
    auto moduleExit = reinterpret_cast<ExitProc> (library.getFunction ("ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc> (library.getFunction ("GetPluginFactory"));

    // All three exports must be present before any of them is called.
    if (moduleEntry == nullptr || moduleExit == nullptr || getFactory == nullptr)
    {
        error = "the module lacks ModuleEntry, ModuleExit or GetPluginFactory";
        return std::nullopt;
    }

    if (! moduleEntry (library.getNativeHandle()))
    {
        error = "ModuleEntry failed";
        return std::nullopt;
    }

    Vst3ModuleInfo result;

    {
        // The factory reference comes from GetPluginFactory and is released when this scope ends,
        // before moduleExit runs.
        Ref<IPluginFactory> factory { getFactory() };
        auto factory2 = factory.query<IPluginFactory2> (IPluginFactory2_iid);

        PFactoryInfo factoryInfo {};
        factory->getFactoryInfo (&factoryInfo);
        result.factoryVendor = factoryInfo.vendor;

        std::optional<PClassInfo2> componentClass;

        // Without IPluginFactory2 no class is listed, which ends in the no audio module class
        // error.
        for (int32 index = 0; factory2 && index < factory->countClasses(); ++index)
        {
            PClassInfo2 info {};
            factory2->getClassInfo2 (index, &info);
            result.classes.push_back ({ info.category, info.name, info.vendor, info.version, info.sdkVersion,
                                        info.subCategories });

            // Only the first audio module class is used for the parameter list.
            if (juce::String (info.category) == "Audio Module Class" && ! componentClass)
                componentClass = info;
        }

        if (componentClass)
            result.parameters = readParameters (*factory.get(), componentClass->cid, error);
        else
            error = "the factory lists no audio module class";
    }

    moduleExit();

    // Errors from readParameters are returned only after ModuleExit has run.
    if (error.isNotEmpty())
        return std::nullopt;

    return result;
}
} // namespace tarnwell::host
