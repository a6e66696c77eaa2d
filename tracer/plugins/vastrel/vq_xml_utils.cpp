/*
 * Writes SVG elements as text to a stream the caller owns, and gives the XML reading functions
 * their bodies for a build without a parser. The stream is the only state the SVG writers share,
 * so the caller fixes the document's shape: header, begin, any shapes, then end. Writers that
 * format coordinates hold a C locale scope while they print. Of the XML functions, the string copy
 * does real work; the two number readers go through the node text stub and end the process there.
 */
#include "vq_xml_utils.h"

#include <cstdlib>
#include <cstring>

#include "vq_color.h"
#include "vq_error.h"
#include "vq_math.h"
#include "vqp_locale.hpp"

extern "C" void Svg_Header_Fprint(FILE *fp, const char *ver) noexcept
{
  fputs("<?xml version=\"1.0\" standalone=\"no\"?>\n", fp);
  // The version is tested with the XML declaration already written, so the flush pushes that line
  // out before vq_error ends the process.
  if (ver != nullptr && strcmp(ver, "1.1") != 0) {
    fflush(fp);
    vq_error(ERROR_DATA_VALUE);
  }
  fputs("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
        "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n",
        fp);
}

extern "C" void Svg_Begin_Fprint(FILE *fp, double width, double height, int *viewbox, const char *ver) noexcept
{
  // Fractions need a point as decimal sign: under a comma locale 12.5 would print as 12,5, which
  // SVG does not read as one number. The scope lasts until the function returns, so it covers all
  // the prints below.
  const vq::C_Locale_Scope c_locale;
  fprintf(fp, "<svg width=\"%g%%\" height=\"%g%%\" ", width, height);
  if (viewbox != nullptr) {
    // Four ints are read with no length given, so a shorter array would be overrun.
    fprintf(fp, "viewBox=\"%d %d %d %d\" ", viewbox[0], viewbox[1], viewbox[2], viewbox[3]);
  }
  fprintf(fp, "version=\"%s\" xmlns=\"http://www.w3.org/2000/svg\">\n", ver != nullptr ? ver : "1.1");
}

extern "C" void Svg_End_Fprint(FILE *fp) noexcept { fputs("</svg>\n", fp); }

extern "C" void Svg_Line_Fprint(FILE *fp, double x1, double y1, double x2, double y2, int width,
                                const char *color) noexcept
{
  const vq::C_Locale_Scope c_locale;
  fprintf(fp, "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2 = \"%g\" stroke=\"%s\" stroke-width=\"%d\"/>\n", x1, y1, x2,
          y2, color, width);
}

extern "C" void Svg_Line_Fprint_C(FILE *fp, double x1, double y1, double x2, double y2, int width, vq_uint8 r,
                                  vq_uint8 g, vq_uint8 b) noexcept
{
  const vq::C_Locale_Scope c_locale;
  // The casts make the channels match %u and print as numbers from 0 to 255.
  fprintf(fp,
          "<line x1=\"%g\" y1=\"%g\" x2=\"%g\" y2 = \"%g\" stroke=\"rgb(%u, %u, %u)\" stroke-width=\"%d\"/>\n",
          x1, y1, x2, y2, static_cast<unsigned>(r), static_cast<unsigned>(g), static_cast<unsigned>(b), width);
}

extern "C" void Svg_Circle_Fprint(FILE *fp, double x, double y, double r, int width, const char *color) noexcept
{
  const vq::C_Locale_Scope c_locale;
  fprintf(fp, "<circle cx=\"%g\" cy=\"%g\" r=\"%g\" stroke=\"%s\" stroke-width=\"%d\"/>\n", x, y, r, color, width);
}

extern "C" void Svg_Text_Fprint(FILE *fp, const char *text, double x, double y, const char *color, int size) noexcept
{
  const vq::C_Locale_Scope c_locale;
  fprintf(fp, "<text x=\"%g\" y=\"%g\"", x, y);
  // With a null colour the attribute is left out, since passing null to %s is undefined.
  if (color != nullptr) {
    fprintf(fp, " stroke=\"%s\"", color);
  }
  fprintf(fp, " font-size=\"%d\">%s</text>\n", size, text);
}

extern "C" void Svg_Polygonal_Chain_Fprint(FILE *fp, const Geo3d_Point_Array *pa, const char *color,
                                           int width) noexcept
{
  // Colours come from z alone, so a named colour cannot be honoured here.
  if (color != nullptr && strcmp(color, "jet") != 0) {
    return;
  }
  for (int i = 1; i < pa->n; ++i) {
    const coordinate_3d_t &a = pa->array[i - 1];
    const coordinate_3d_t &b = pa->array[i];
    // Points with z 0.2 and 0.6 have mean 0.4, giving 25.2 and so entry 25. The clamp below keeps
    // the index within 0 to 63 when z leaves [0, 1]: a mean of 1.5 gives 95, which becomes 63.
    int index = iround(63.0 * ((a[2] + b[2]) / 2.0));
    if (index > 63) {
      index = 63;
    } else if (index < 0) {
      index = 0;
    }
    Rgb_Color c;
    Set_Color_Jet(&c, index);
    Svg_Line_Fprint_C(fp, a[0], a[1], b[0], b[1], width, c.r, c.g, c.b);
  }
}

extern "C" char *Xml_String_To_String(const xmlChar *str) noexcept
{
  if (str == nullptr) {
    return nullptr;
  }
  // The count includes the terminator, so memcpy copies it too. A failed malloc also returns null,
  // so null does not prove that the input was null.
  const size_t n = strlen(reinterpret_cast<const char *>(str)) + 1;
  char *copy = static_cast<char *>(malloc(n));
  if (copy != nullptr) {
    memcpy(copy, str, n);
  }
  return copy;
}

// This stub and those below have no return statement, even where a value is declared; they rely on
// vq_error never returning.
extern "C" vq_xml_node *Xml_Doc_Root_Element(vq_xml_doc *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" const xmlChar *Xml_Node_Name(vq_xml_node *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" int Xml_Node_Is_Element(vq_xml_node *, const char *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" char *Xml_Node_String_Value(vq_xml_doc *, vq_xml_node *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" double Xml_Node_Double_Value(vq_xml_doc *doc, vq_xml_node *node) noexcept
{
  // The text is a malloc'd string owned here, so it is parsed before being freed. Text that does
  // not start with a number yields 0, just like a real zero.
  char *value = Xml_Node_String_Value(doc, node);
  const double d = atof(value);
  free(value);
  return d;
}

extern "C" int Xml_Node_Int_Value(vq_xml_doc *doc, vq_xml_node *node) noexcept
{
  char *value = Xml_Node_String_Value(doc, node);
  const int i = atoi(value);
  free(value);
  return i;
}

extern "C" int Xml_Coordinate(vq_xml_doc *, vq_xml_node *, double *) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" int Xml_Stack_Doc_File_Bundle(vq_xml_doc *, vq_xml_node *, File_Bundle_S *) noexcept
{
  vq_error(ERROR_NA_FUNC);
}

extern "C" int Xml_Stack_Doc_File_Bundle_R(vq_xml_doc *, vq_xml_node *, const char *, File_Bundle_S *) noexcept
{
  vq_error(ERROR_NA_FUNC);
}

extern "C" int Xml_Stack_Doc_File_Path(vq_xml_doc *, vq_xml_node *, char **) noexcept { vq_error(ERROR_NA_FUNC); }

extern "C" int Xml_Stack_Doc_File_Path_R(vq_xml_doc *, vq_xml_node *, const char *, char **) noexcept
{
  vq_error(ERROR_NA_FUNC);
}

extern "C" int Xml_Stack_Doc_File_List(vq_xml_doc *, vq_xml_node *, File_List *) noexcept
{
  vq_error(ERROR_NA_FUNC);
}

extern "C" Stack_Document *Xml_Stack_Document(vq_xml_doc *, vq_xml_node *, Stack_Document *) noexcept
{
  vq_error(ERROR_NA_FUNC);
}

extern "C" Stack_Document *Xml_Stack_Document_R(vq_xml_doc *, vq_xml_node *, const char *, Stack_Document *) noexcept
{
  vq_error(ERROR_NA_FUNC);
}

extern "C" Stack_Document *Xml_Read_Stack_Document(const char *) noexcept { vq_error(ERROR_NA_FUNC); }
