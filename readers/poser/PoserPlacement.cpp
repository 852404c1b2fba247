// readers/poser: placing Poser actors in the scene; opening a Poser file as one model.
#include "readers/poser/PoserPlacement.h"

#include "platform/retained/Retained.h"
#include "readers/poser/PoserDocument.h"

using namespace rm;

float PoserDegreesToRadians(float degrees)
{
    return static_cast<float>(static_cast<double>(degrees) * static_cast<double>(kPoserPi) *
                              static_cast<double>(kPoserOneOver180));
}

int PlaceActors(const PoserDocument& document, IDirect3DRM3* root, IDirect3DRMFrame3* parent)
{
    for (PtrListNode* node = document.actors.head; node != nullptr; node = node->next)
    {
        auto* actor = static_cast<PoserActor*>(node->data);
        if (actor == nullptr)
        {
            continue;
        }
        // Results are not tested: a missing object is skipped, the rest goes on.
        IDirect3DRMFrame3* frame = nullptr;
        IDirect3DRMMeshBuilder3* builder = nullptr;
        root->CreateFrame(parent, &frame);
        root->CreateMeshBuilder(&builder);
        if (builder != nullptr)
        {
            actor->BuildMesh(builder);
        }
        if (frame != nullptr)
        {
            if (builder != nullptr)
            {
                frame->AddVisual(builder);
            }
            // Row vectors, each step combined after: the local matrix is Rx·Ry·Rz·S.
            if (actor->rotateX != 0.0f)
            {
                frame->AddRotation(D3DRMCOMBINE_AFTER, 1.0f, 0.0f, 0.0f,
                                   PoserDegreesToRadians(actor->rotateX));
            }
            if (actor->rotateY != 0.0f)
            {
                frame->AddRotation(D3DRMCOMBINE_AFTER, 0.0f, 1.0f, 0.0f,
                                   PoserDegreesToRadians(actor->rotateY));
            }
            if (actor->rotateZ != 0.0f)
            {
                frame->AddRotation(D3DRMCOMBINE_AFTER, 0.0f, 0.0f, 1.0f,
                                   PoserDegreesToRadians(actor->rotateZ));
            }
            frame->AddScale(D3DRMCOMBINE_AFTER, actor->scaleX, actor->scaleY, actor->scaleZ);
            frame->SetPosition(parent, actor->translateX, actor->translateY, actor->translateZ);
        }
        if (builder != nullptr)
        {
            builder->Release();
        }
        if (frame != nullptr)
        {
            frame->Release();
        }
    }
    return 1;
}

int ScalePoserFrame(IDirect3DRMFrame3* frame)
{
    D3DRMBOX box{};
    frame->GetHierarchyBox(&box);
    // Only the width is tested; the factor does not depend on the model's size.
    if (box.max.x - box.min.x != 0.0f)
    {
        frame->AddScale(D3DRMCOMBINE_BEFORE, 11.0f, 11.0f, 11.0f);
    }
    return 1;
}

int OpenPoserFile(IDirect3DRM3* root, IDirect3DRMFrame3* scene, const char* path,
                  const char* poserFolder, IDirect3DRMFrame3** modelFrame)
{
    *modelFrame = nullptr;
    auto* document = new PoserDocument();
    if (document == nullptr)
    {
        return 0;
    }
    if (!document->Read(path, poserFolder))
    {
        delete document;
        return 0;
    }
    IDirect3DRMFrame3* frame = nullptr;
    root->CreateFrame(scene, &frame);
    if (frame != nullptr)
    {
        frame->AddRotation(D3DRMCOMBINE_AFTER, 0.0f, 1.0f, 0.0f, kPoserPi);
        PlaceActors(*document, root, frame);
        ScalePoserFrame(frame);
        frame->SetPosition(scene, 0.0f, -4.0f, 13.0f);
    }
    delete document;
    *modelFrame = frame;
    return 1;
}
