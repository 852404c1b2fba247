// model: doubly linked list of untyped pointers whose nodes come from blocks of blockSize nodes.
// The list never owns what its data pointers refer to.
#pragma once

#include "model/ViewerObject.h"

#include <cstdint>

struct PtrListNode
{
    PtrListNode* next;
    PtrListNode* previous;
    void* data;
};

// A link to the block allocated before it, followed by blockSize nodes (allocated as one piece).
struct NodeBlock
{
    NodeBlock* older;
    PtrListNode* Nodes() { return reinterpret_cast<PtrListNode*>(this + 1); }
};

class PtrList : public ViewerObject
{
  public:
    // An empty list with no blocks. A blockSize below 1 is taken as 1.
    explicit PtrList(int32_t nodesPerBlock);
    ~PtrList() override;

    // Adds data at the tail and returns the new tail node; null (list unchanged) when no block
    // could be allocated.
    PtrListNode* Append(void* data);
    // Unlinks the head and returns its data; null when the list is empty. Taking the last node
    // gives every block back.
    void* TakeFirst();
    // Forgets all nodes and gives every block back. The pointed-to objects are not touched.
    void Clear();

    PtrListNode* head = nullptr;
    PtrListNode* tail = nullptr;
    int32_t count = 0;
    PtrListNode* freeNodes = nullptr;
    NodeBlock* blocks = nullptr;
    int32_t blockSize;

  private:
    PtrListNode* TakeNode(PtrListNode* previous, PtrListNode* next);
    void GiveBack(PtrListNode* node);
};
