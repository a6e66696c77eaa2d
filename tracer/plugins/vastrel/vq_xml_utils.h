/* SVG 1.1 text, and the facade of the XML reader that stack documents are read through.

   The SVG writers print fixed formats to a stream the caller opened, in the C locale whatever the
   process locale, and nothing else: no buffering, no validation of coordinates and no escaping.
   Texts and colours are written as given, so a caller may pass markup or entities; one who
   passes '<' or '&' as plain characters gets a document that is not well formed. Write errors of
   the stream are ignored.

   This build has no XML library: every facade operation except Xml_String_To_String ends the
   process with vq_error(ERROR_NA_FUNC) ("unavaible function"). */
#ifndef VQ_XML_UTILS_H
#define VQ_XML_UTILS_H

#include <stdio.h>

#include "vq_common.h"
#include "vq_file_list.h"
#include "vq_geo3d_point_array.h"
#include "vq_stack_document.h"

VQ_EXTERN_C_BEGIN

typedef unsigned char xmlChar;

/* Handles of the XML library's documents and nodes. */
typedef struct vq_xml_doc vq_xml_doc;
typedef struct vq_xml_node vq_xml_node;

/* A numbered file series; the record belongs to the plane-series module. */
typedef struct File_Bundle_S File_Bundle_S;

/* ---- SVG ---- */

/* <?xml version="1.0" standalone="no"?> and, for ver null or "1.1", the SVG 1.1 document type
   declaration, each on a line. Any other ver ends the process with vq_error(ERROR_DATA_VALUE)
   after the XML declaration was written. */
VQ_API void Svg_Header_Fprint(FILE *fp, const char *ver) VQ_NOEXCEPT;

/* <svg width="W%" height="H%" [viewBox="x y w h" ]version="V" xmlns="http://www.w3.org/2000/svg">:
   the sizes in percent of the viewport (%g), the view box when viewbox (four ints) is not null,
   version ver or "1.1" for null. */
VQ_API void Svg_Begin_Fprint(FILE *fp, double width, double height, int *viewbox, const char *ver) VQ_NOEXCEPT;

/* </svg> */
VQ_API void Svg_End_Fprint(FILE *fp) VQ_NOEXCEPT;

/* <line x1="%g" y1="%g" x2="%g" y2 = "%g" stroke="color" stroke-width="%d"/> */
VQ_API void Svg_Line_Fprint(FILE *fp, double x1, double y1, double x2, double y2, int width,
                            const char *color) VQ_NOEXCEPT;
/* The same with stroke="rgb(r, g, b)". */
VQ_API void Svg_Line_Fprint_C(FILE *fp, double x1, double y1, double x2, double y2, int width, vq_uint8 r,
                              vq_uint8 g, vq_uint8 b) VQ_NOEXCEPT;

/* <circle cx="%g" cy="%g" r="%g" stroke="color" stroke-width="%d"/> */
VQ_API void Svg_Circle_Fprint(FILE *fp, double x, double y, double r, int width, const char *color) VQ_NOEXCEPT;

/* <text x="%g" y="%g"[ stroke="color"] font-size="%d">text</text>, the stroke only for a colour
   that is not null. */
VQ_API void Svg_Text_Fprint(FILE *fp, const char *text, double x, double y, const char *color,
                            int size) VQ_NOEXCEPT;

/* One Svg_Line_Fprint_C per pair of consecutive points, from (x, y) of point i-1 to point i, in
   the jet colour of entry iround(63 z) for z the mean of the two points' z (expected in [0, 1]);
   an index above 63 takes 63, and a negative one (also from a NaN z) takes entry 0. A null colour
   counts as "jet"; any other colour, and a chain of fewer than 2 points, write nothing. */
VQ_API void Svg_Polygonal_Chain_Fprint(FILE *fp, const Geo3d_Point_Array *pa, const char *color,
                                       int width) VQ_NOEXCEPT;

/* ---- XML facade ---- */

/* A copy of str (malloc, strlen + 1 bytes) that the caller frees; null for null. */
VQ_API char *Xml_String_To_String(const xmlChar *str) VQ_NOEXCEPT;

/* The root element. */
VQ_API vq_xml_node *Xml_Doc_Root_Element(vq_xml_doc *doc) VQ_NOEXCEPT;
/* The node's name. */
VQ_API const xmlChar *Xml_Node_Name(vq_xml_node *node) VQ_NOEXCEPT;
/* 1 when the node is an element named str. */
VQ_API int Xml_Node_Is_Element(vq_xml_node *node, const char *str) VQ_NOEXCEPT;
/* The node's text as a new string (malloc). */
VQ_API char *Xml_Node_String_Value(vq_xml_doc *doc, vq_xml_node *node) VQ_NOEXCEPT;
/* The node's text through atof / atoi. */
VQ_API double Xml_Node_Double_Value(vq_xml_doc *doc, vq_xml_node *node) VQ_NOEXCEPT;
VQ_API int Xml_Node_Int_Value(vq_xml_doc *doc, vq_xml_node *node) VQ_NOEXCEPT;
/* Three numbers of the node into coord; 1 on success. */
VQ_API int Xml_Coordinate(vq_xml_doc *doc, vq_xml_node *node, double *coord) VQ_NOEXCEPT;

/* The parts of a stack document's XML; the _R forms resolve relative paths against curdir. Each
   returns 1 on success. */
VQ_API int Xml_Stack_Doc_File_Bundle(vq_xml_doc *doc, vq_xml_node *node, File_Bundle_S *bundle) VQ_NOEXCEPT;
VQ_API int Xml_Stack_Doc_File_Bundle_R(vq_xml_doc *doc, vq_xml_node *node, const char *curdir,
                                       File_Bundle_S *bundle) VQ_NOEXCEPT;
VQ_API int Xml_Stack_Doc_File_Path(vq_xml_doc *doc, vq_xml_node *node, char **path) VQ_NOEXCEPT;
VQ_API int Xml_Stack_Doc_File_Path_R(vq_xml_doc *doc, vq_xml_node *node, const char *curdir,
                                     char **path) VQ_NOEXCEPT;
VQ_API int Xml_Stack_Doc_File_List(vq_xml_doc *doc, vq_xml_node *node, File_List *file_list) VQ_NOEXCEPT;

/* The stack document under node, into stack_doc, which is returned. */
VQ_API Stack_Document *Xml_Stack_Document(vq_xml_doc *doc, vq_xml_node *node, Stack_Document *stack_doc) VQ_NOEXCEPT;
VQ_API Stack_Document *Xml_Stack_Document_R(vq_xml_doc *doc, vq_xml_node *node, const char *curdir,
                                            Stack_Document *stack_doc) VQ_NOEXCEPT;
/* A new stack document read from the XML file. */
VQ_API Stack_Document *Xml_Read_Stack_Document(const char *filePath) VQ_NOEXCEPT;

VQ_EXTERN_C_END

#endif
