/* The types of the graph layer: the edge-list graph VQGraph and the workspace of views derived
   from it (degree arrays, neighbour and child lists, dense matrices, the edge table, scratch
   lists). The operations are declared in vq_graph.h, vq_graph_workspace.h and vq_graph_utils.h. */
#ifndef VQ_GRAPH_DEFS_H
#define VQ_GRAPH_DEFS_H

#include "vq_bitmask.h"
#include "vq_common.h"
#include "vq_hash_table.h"
#include "vq_int_arraylist.h"

VQ_EXTERN_C_BEGIN

/* Stored in a graph's type and carried by copies; no graph operation branches on it. */
typedef enum {
  GENERAL_GRAPH = 0,
  TREE_GRAPH = 1,
  COMPLETE_GRAPH = 2
} Graph_Structure_e;

/* An edge: its first and second vertex. A directed edge runs from [0] to [1]. */
typedef int graph_edge_t[2];

/* A list of edges over the vertices 0 .. nvertex-1, with a weight per edge when weights is not
   null. Edge i is the pair edges[i] with the weight weights[i]; operations that remove edges keep
   the others in their order. Parallel edges and self-loops are allowed. The graph owns its two
   arrays; the caller owns the record and releases it with Kill_Graph. */
typedef struct _VQGraph {
  int directed;           /* 1 directed, 0 undirected */
  Graph_Structure_e type;
  int nvertex;
  int nedge;              /* edges in use */
  int edge_capacity;      /* slots of edges (and of weights when present) */
  graph_edge_t *edges;
  double *weights;        /* null for an unweighted graph */
} VQGraph;

/* The views of a workspace, one bit each in its allocated and ready masks (bit number = value). */
typedef enum {
  GRAPH_WORKSPACE_FIELD_BEGIN = 0,
  GRAPH_WORKSPACE_CONNECTION = 1,  /* 0/1 adjacency matrix or neighbour lists */
  GRAPH_WORKSPACE_PARENT = 2,
  GRAPH_WORKSPACE_CHILD = 3,       /* child lists */
  GRAPH_WORKSPACE_WEIGHT = 4,      /* dense weight matrix */
  GRAPH_WORKSPACE_MINDIST = 5,
  GRAPH_WORKSPACE_IDX = 6,         /* edge indices beside the neighbour or child lists */
  GRAPH_WORKSPACE_DEGREE = 7,
  GRAPH_WORKSPACE_IN_DEGREE = 8,
  GRAPH_WORKSPACE_OUT_DEGREE = 9,
  GRAPH_WORKSPACE_VLIST = 10,      /* int per vertex: predecessors, links, an order */
  GRAPH_WORKSPACE_ELIST = 11,      /* int per edge */
  GRAPH_WORKSPACE_DLIST = 12,      /* double per vertex or edge: distances */
  GRAPH_WORKSPACE_EDGE_TABLE = 13, /* hash table from edge key text to a dense id */
  GRAPH_WORKSPACE_EDGE_MAP = 14,   /* that id to the edge index */
  GRAPH_WORKSPACE_STATUS = 15,     /* byte per vertex or edge */
  GRAPH_WORKSPACE_FIELD_END = 16
} Graph_Workspace_Field_e;

/* Views of one graph, owned by the workspace. A list row (neighbour or child lists) holds its
   count c in entry 0 and the vertices in 1..c; a null row has count 0. idx[v][j] is the edge that
   produced entry j of row v. Each psize is the number of rows allocated in its row array. */
typedef struct _Graph_Workspace {
  Bitmask_t allocated; /* bit f: Graph_Workspace_Prepare keeps view f */
  Bitmask_t ready;     /* bit f: view f is valid for the current graph */
  int nvertex;         /* sizes of the graph last loaded */
  int nedge;
  int **connection;
  int connection_psize;
  int **parent;
  int parent_psize;
  int **child;
  int child_psize;
  double **weight;
  int weight_psize;
  double **mindist;
  int mindist_psize;
  int **idx;
  int idx_psize;
  int *degree;
  int *in_degree;
  int *out_degree;
  int *vlist;
  int *elist;
  double *dlist;
  Hash_Table *edge_table;
  Int_Arraylist *edge_map;
  uint8_t *status;
  char edge_entry[50]; /* where edge keys "%d_%d" are formatted */
} Graph_Workspace;

VQ_EXTERN_C_END

#endif
