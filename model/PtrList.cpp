// model: pointer list with a block-wise node supply.
#include "model/PtrList.h"

#include <cstdlib>

PtrList::PtrList(int32_t nodesPerBlock) : blockSize(nodesPerBlock > 0 ? nodesPerBlock : 1) {}

PtrList::~PtrList()
{
    Clear();
}

PtrListNode* PtrList::TakeNode(PtrListNode* previous, PtrListNode* next)
{
    if (freeNodes == nullptr)
    {
        const std::size_t bytes =
            sizeof(NodeBlock) + static_cast<std::size_t>(blockSize) * sizeof(PtrListNode);
        auto* block = static_cast<NodeBlock*>(std::malloc(bytes));
        if (block == nullptr)
        {
            return nullptr;
        }
        block->older = blocks;
        blocks = block;
        // Pushed from the last to the first, so the block's first node is taken next.
        PtrListNode* nodes = block->Nodes();
        for (int32_t i = blockSize - 1; i >= 0; --i)
        {
            nodes[i].next = freeNodes;
            freeNodes = &nodes[i];
        }
    }
    PtrListNode* node = freeNodes;
    freeNodes = node->next;
    node->previous = previous;
    node->next = next;
    node->data = nullptr;
    ++count;
    return node;
}

void PtrList::GiveBack(PtrListNode* node)
{
    node->next = freeNodes;
    freeNodes = node;
    --count;
    if (count == 0)
    {
        Clear();
    }
}

PtrListNode* PtrList::Append(void* data)
{
    PtrListNode* node = TakeNode(tail, nullptr);
    if (node == nullptr)
    {
        return nullptr;
    }
    node->data = data;
    if (tail != nullptr)
    {
        tail->next = node;
    }
    else
    {
        head = node;
    }
    tail = node;
    return node;
}

void* PtrList::TakeFirst()
{
    PtrListNode* node = head;
    if (node == nullptr)
    {
        return nullptr;
    }
    void* data = node->data;
    head = node->next;
    if (head != nullptr)
    {
        head->previous = nullptr;
    }
    else
    {
        tail = nullptr;
    }
    GiveBack(node);
    return data;
}

void PtrList::Clear()
{
    head = nullptr;
    tail = nullptr;
    freeNodes = nullptr;
    count = 0;
    while (blocks != nullptr)
    {
        NodeBlock* older = blocks->older;
        std::free(blocks);
        blocks = older;
    }
}
